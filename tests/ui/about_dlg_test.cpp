// SPDX-License-Identifier: GPL-3.0-or-later
#include "assets.h"
#include "components/wave_file.h"
#include "fakes/modal.h"
#include "fakes/recording_sound_output.h"
#include "platform/sound_output.h"
#include "ui/about_dlg.h"

#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

using namespace zelvo;
using zelvo::ui::TAboutDlg;

class AboutDlgTest : public QObject {
    Q_OBJECT

    static void activate(QWidget* w) {
        QEvent event(QEvent::WindowActivate);
        QCoreApplication::sendEvent(w, &event);
    }
    static void deactivate(QWidget* w) {
        QEvent event(QEvent::WindowDeactivate);
        QCoreApplication::sendEvent(w, &event);
    }
    static int top(const TAboutDlg& dlg) { return dlg.ScrollPanel->y(); }

private Q_SLOTS:
    void cleanup() { test::closeLeftoverModals(); }

    void buildsTheFormAsStored() {
        test::RecordingSoundOutput sound;
        TAboutDlg dlg(nullptr, sound);
        QCOMPARE(dlg.windowTitle(), QString("About Zelvo for Windows"));
        QCOMPARE(dlg.size(), QSize(339, 308));
        QCOMPARE(dlg.minimumSize(), dlg.maximumSize());
        QVERIFY(!(dlg.windowFlags() & (Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)));

        const std::pair<const char*, QRect> places[] = {
            {"Panel", {6, 7, 328, 295}},
            {"ZelvoImage", {104, 8, 68, 101}},
            {"SignatureImage", {168, 40, 150, 40}},
            {"LeftZelvo", {24, 117, 30, 45}},
            {"RightZelvo", {272, 117, 33, 49}},
            {"DecorImage", {26, 170, 276, 86}},
            {"BackgroundPanel", {55, 111, 217, 64}},
            {"ScrollPanel", {6, 2, 204, 367}},
            {"CloseBtn", {72, 256, 185, 30}},
        };
        for (const auto& [name, rect] : places) {
            auto* w = dlg.findChild<QWidget*>(name);
            QVERIFY2(w, name);
            QCOMPARE(w->geometry(), rect);
        }
        const std::pair<const char*, const char*> texts[] = {
            {"ZelvoLbl", "Zelvo "},
            {"VersionLbl", "version 1.5"},
            {"WinLbl", "for Windows"},
            {"Label5", "Zelvo for Windows"},
        };
        for (const auto& [name, text] : texts)
            QCOMPARE(dlg.findChild<QLabel*>(name)->text(), QString(text));
        QCOMPARE(dlg.ZelvoLbl->pos(), QPoint(10, 13));
        QCOMPARE(dlg.ZelvoLbl->font().pixelSize(), 33);
        QVERIFY(dlg.ZelvoLbl->font().bold());
        QCOMPARE(dlg.Label5->y(), 0);
        QCOMPARE(dlg.Label5->parentWidget(), dlg.ScrollPanel);
        for (int i : {1, 2, 3, 4, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}) {
            auto* credit = dlg.ScrollPanel->findChild<QLabel*>(QStringLiteral("Label%1").arg(i));
            QVERIFY(credit && !credit->text().isEmpty());
            QVERIFY(credit->y() >= 29 && credit->y() <= 344);
        }
        QCOMPARE(dlg.CloseBtn->toolTip(), QString("Close this about dialog"));

        // FormCreate: the wrap point, and the two pictures stored once and copied.
        QCOMPARE(dlg.wrapTop(), -372);
        QVERIFY(!dlg.LeftZelvo->pixmap().isNull());
        QCOMPARE(dlg.RightZelvo->pixmap().toImage(), dlg.LeftZelvo->pixmap().toImage());
        QCOMPARE(dlg.ScrollSignatureImage->pixmap().toImage(), dlg.SignatureImage->pixmap().toImage());
        QVERIFY(!dlg.ZelvoImage->pixmap().isNull());
        QVERIFY(!dlg.DecorImage->pixmap().isNull());
    }

    // Every label on the panel stands on a clear area: with the labels hidden, what is drawn behind each
    // one's rectangle is the panel's white.
    void theLabelsStandOnClearAreas() {
        test::RecordingSoundOutput sound;
        TAboutDlg dlg(nullptr, sound);
        const QList<QLabel*> labels = {dlg.ZelvoLbl, dlg.VersionLbl, dlg.WinLbl, dlg.C_Lbl, dlg.CreditLbl};
        for (QLabel* label : labels)
            label->hide();
        const QImage behind = dlg.Panel->grab().toImage().convertToFormat(QImage::Format_RGB32);
        for (const QLabel* label : labels) {
            const QRect place = label->geometry();
            QVERIFY(dlg.Panel->rect().contains(place));
            for (int y = place.top(); y <= place.bottom(); ++y) {
                for (int x = place.left(); x <= place.right(); ++x) {
                    QVERIFY2(behind.pixel(x, y) == qRgb(255, 255, 255),
                             qPrintable(QStringLiteral("%1 at %2,%3").arg(label->objectName()).arg(x).arg(y)));
                }
            }
        }
    }

    // The pictures the windows load by these paths.
    void thePicturesAreThere() {
        assets::InitAssets();
        const std::pair<const char*, QSize> pictures[] = {
            {":/zelvo/glyphs/find.png", {16, 16}},
            {":/zelvo/glyphs/save.png", {16, 16}},
            {":/zelvo/glyphs/password.png", {16, 16}},
            {":/zelvo/glyphs/about.png", {16, 16}},
            {":/zelvo/glyphs/quit.png", {16, 16}},
            {":/zelvo/glyphs/open.png", {16, 16}},
            {":/zelvo/glyphs/findnext.png", {16, 16}},
            {":/zelvo/glyphs/close.png", {16, 16}},
            {":/zelvo/tray.png", {32, 32}},
            {":/zelvo/zelvo.png", {256, 256}},
            {":/zelvo/about/product.png", {68, 101}},
            {":/zelvo/about/signature.png", {150, 40}},
            {":/zelvo/about/side.png", {30, 45}},
            {":/zelvo/about/decor.png", {276, 86}},
        };
        for (const auto& [path, size] : pictures)
            QCOMPARE(QPixmap(QString::fromLatin1(path)).size(), size);
        QVERIFY(QFile::exists(TAboutDlg::kStoredForm));
    }

    void readsItsSoundFromTheStoredForm() {
        test::RecordingSoundOutput sound;
        TAboutDlg dlg(nullptr, sound);
        QFile wav(QFINDTESTDATA("../../assets/about/zelvo.wav"));
        QVERIFY(wav.open(QIODevice::ReadOnly));
        QCOMPARE(dlg.AboutWave->objectName(), QString("AboutWave"));
        QCOMPARE(dlg.AboutWave->WaveName(), QString("zelvo.wav"));
        QCOMPARE(dlg.AboutWave->WavePause(), components::TWaveFile::wpAsync);
        QCOMPARE(dlg.AboutWave->WaveLoop(), components::TWaveFile::wlNoLoop);
        QVERIFY(dlg.AboutWave->Data());
        QCOMPARE(*dlg.AboutWave->Data(), wav.readAll());
        QVERIFY(platform::ParseWave(*dlg.AboutWave->Data()));
    }

    void activationRestartsTheCreditsAndPlays() {
        test::RecordingSoundOutput sound;
        TAboutDlg dlg(nullptr, sound);
        dlg.ScrollPanel->move(6, -100);
        activate(&dlg);
        QCOMPARE(top(dlg), 64);
        QVERIFY(dlg.ScrollTimer->isActive());
        QCOMPARE(dlg.ScrollTimer->interval(), 70);
        QCOMPARE(sound.calls.size(), size_t(1));
        QCOMPARE(sound.calls[0].flags.toInt(), (platform::SoundFlag::Memory | platform::SoundFlag::Async).toInt());
        QCOMPARE(sound.calls[0].wave.get(), dlg.AboutWave->Data().get());

        dlg.ScrollTimerTimer();
        QCOMPARE(top(dlg), 63);
        deactivate(&dlg);
        QVERIFY(!dlg.ScrollTimer->isActive());
        QCOMPARE(top(dlg), 63); // frozen where it was

        activate(&dlg);
        QCOMPARE(top(dlg), 64);
        QVERIFY(dlg.ScrollTimer->isActive());
        QCOMPARE(sound.calls.size(), size_t(2));
    }

    void theCreditsWrapBelowWrapTop() {
        test::RecordingSoundOutput sound;
        TAboutDlg dlg(nullptr, sound);
        dlg.ScrollPanel->move(6, -371);
        dlg.ScrollTimerTimer();
        QCOMPARE(top(dlg), -372); // still shown
        dlg.ScrollTimerTimer();
        QCOMPARE(top(dlg), 64); // -373 starts again from below
        for (int i = 0; i < 437; ++i)
            dlg.ScrollTimerTimer();
        QCOMPARE(top(dlg), 64); // one cycle is 437 positions
    }

    void theTimerMovesTheCredits() {
        test::RecordingSoundOutput sound;
        TAboutDlg dlg(nullptr, sound);
        activate(&dlg);
        QTRY_VERIFY_WITH_TIMEOUT(top(dlg) < 62, 2000);
    }

    void opensAndScrollsWithoutSound() {
        for (bool noData : {true, false}) {
            test::RecordingSoundOutput sound;
            sound.result = false; // the device refuses
            TAboutDlg dlg(nullptr, sound);
            if (noData)
                dlg.AboutWave->SetWaveName(QString());
            dlg.ScrollPanel->move(6, 0);
            activate(&dlg);
            QCOMPARE(top(dlg), 64);
            QVERIFY(dlg.ScrollTimer->isActive());
            QCOMPARE(sound.calls.size(), size_t(noData ? 0 : 1));
        }
    }

    void closeButtonAndEscapeEndTheModalLoop() {
        const std::function<void(QWidget*)> answers[] = {
            test::clickChild("CloseBtn"),
            [](QWidget* modal) { QTest::keyClick(modal, Qt::Key_Escape); },
        };
        for (const auto& answer : answers) {
            test::RecordingSoundOutput sound;
            TAboutDlg dlg(nullptr, sound);
            test::ModalAnswer closer(test::Expected::dialog<TAboutDlg>(), answer);
            QCOMPARE(dlg.exec(), int(QDialog::Rejected));
            QVERIFY(closer.answered());
            QVERIFY(!dlg.isVisible());
        }
    }
};

QTEST_MAIN(AboutDlgTest)
#include "about_dlg_test.moc"
