// SPDX-License-Identifier: GPL-3.0-or-later
#include "fakes/modal.h"
#include "ui/open_data_dlg.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>

using zelvo::test::ModalAnswer;
using zelvo::ui::OpenDataDlg;

namespace {

struct Outcome {
    bool asked = false; // a message box came up after the name was accepted
    QString message;    // its text
    bool stayedOpen = false;
    QString preset;    // the file name shown when the dialog opened
    QString directory; // the folder it opened in
    QStringList filters;
    QString title;
    bool native = true;
};

// Runs the dialog, types `typed` (a null string cancels) and accepts; a message box that follows is answered
// with `reply`. A dialog that stays open afterwards is cancelled, so the run always ends.
std::optional<QString> run(OpenDataDlg& open, const QString& dir, const QString& typed, Outcome& out,
                           QMessageBox::StandardButton reply = QMessageBox::Yes) {
    ModalAnswer answer(zelvo::test::Expected::dialog<QFileDialog>(), [&](QWidget* modal) {
        auto* fd = qobject_cast<QFileDialog*>(modal);
        if (!fd) {
            modal->close();
            return;
        }
        auto* edit = fd->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        out.preset = edit ? edit->text() : QString();
        out.directory = fd->directory().absolutePath();
        out.filters = fd->nameFilters();
        out.title = fd->windowTitle();
        out.native = !fd->testOption(QFileDialog::DontUseNativeDialog);
        if (typed.isNull() || !edit) {
            fd->reject();
            return;
        }
        edit->setText(typed);
        ModalAnswer box(
            "Open/create data file",
            [&](QWidget* m) {
                out.asked = true;
                if (auto* mb = qobject_cast<QMessageBox*>(m))
                    out.message = mb->text();
                zelvo::test::pressButton(reply)(m);
            },
            2000);
        QTest::keyClick(edit, Qt::Key_Return); // accepts through the Open button
        out.stayedOpen = fd->isVisible();
        if (out.stayedOpen)
            fd->reject();
    });
    auto chosen = open.Execute(nullptr, dir);
    if (!answer.answered())
        qWarning("the file dialog never came up");
    return chosen;
}

} // namespace

class OpenDataDlgTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    QString path(const QString& name) const { return QDir(m_dir.path()).absoluteFilePath(name); }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        QFile existing(path("notes.zlv"));
        QVERIFY(existing.open(QIODevice::WriteOnly));
        QVERIFY(QDir(m_dir.path()).mkdir("sub"));
        QFile inSub(path("sub/work.zlv"));
        QVERIFY(inSub.open(QIODevice::WriteOnly));
    }
    void cleanup() { zelvo::test::closeLeftoverModals(); }

    void choosing_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("reply");
        QTest::addColumn<QString>("chosen");  // relative to the folder; empty: nothing chosen
        QTest::addColumn<QString>("message"); // part of the question asked; empty: none
        QTest::newRow("existing file") << "notes.zlv" << int(QMessageBox::Yes) << "notes.zlv"
                                       << "";
        QTest::newRow("full path of a file elsewhere")
            << path("sub/work.zlv") << int(QMessageBox::Yes) << "sub/work.zlv"
            << "";
        QTest::newRow("new file, create") << "fresh.zlv" << int(QMessageBox::Yes) << "fresh.zlv"
                                          << "fresh.zlv\nThis file does not exist.\nDo you want to create it?";
        QTest::newRow("new file without extension, create") << "notes" << int(QMessageBox::Yes) << "notes"
                                                            << "Do you want to create it?";
        QTest::newRow("new file, do not create") << "fresh.zlv" << int(QMessageBox::No) << ""
                                                 << "Do you want to create it?";
        QTest::newRow("folder that does not exist") << "nodir/x.zlv" << int(QMessageBox::Ok) << ""
                                                    << "Path does not exist.";
        QTest::newRow("cancelled") << QString() << int(QMessageBox::Yes) << ""
                                   << "";
    }
    void choosing() {
        QFETCH(QString, typed);
        QFETCH(int, reply);
        QFETCH(QString, chosen);
        QFETCH(QString, message);
        OpenDataDlg open;
        Outcome out;
        const QString cwd = QDir::currentPath();
        const auto result = run(open, m_dir.path(), typed, out, QMessageBox::StandardButton(reply));
        QCOMPARE(result.has_value(), !chosen.isEmpty());
        if (result)
            QCOMPARE(*result, path(chosen));
        QCOMPARE(out.asked, !message.isEmpty());
        QVERIFY2(out.message.contains(message), qPrintable(out.message));
        QCOMPARE(out.stayedOpen, chosen.isEmpty() && !typed.isNull());
        QCOMPARE(QDir::currentPath(), cwd);
        QVERIFY(!QFile::exists(path("fresh.zlv"))); // choosing a name creates nothing
    }

    // The dialog opens where it is told, on *.zlv files, with the last chosen name preset.
    void setupAndPreset() {
        OpenDataDlg open;
        Outcome first;
        QCOMPARE(run(open, m_dir.path(), "notes.zlv", first), std::optional<QString>(path("notes.zlv")));
        QCOMPARE(first.preset, QStringLiteral("NewFile.zlv"));
        QCOMPARE(first.directory, QDir(m_dir.path()).absolutePath());
        QCOMPARE(first.filters, QStringList{"Zelvo Data files (*.zlv)"});
        QCOMPARE(first.title, QStringLiteral("Open/create data file"));
        QVERIFY(!first.native);

        Outcome second;
        QVERIFY(!run(open, path("sub"), QString(), second));
        QCOMPARE(second.preset, QStringLiteral("notes.zlv"));
        QCOMPARE(second.directory, path("sub"));
        QCOMPARE(open.fileName(), QStringLiteral("notes.zlv")); // a cancel keeps the last chosen name
    }
};

QTEST_MAIN(OpenDataDlgTest)
#include "open_data_dlg_test.moc"
