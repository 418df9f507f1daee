// SPDX-License-Identifier: GPL-3.0-or-later
// The strong format's key derivations that the main window starts by itself run on a worker thread: the
// event loop goes on meanwhile (a timer fires), the window says what it works on with a busy cursor and
// takes no input, and a derivation that a lock or a newer change of the file drops is never used.
#include "core/recovery_file.h"
#include "core/strong_format.h"
#include "window_fixture.h"

#include <QLabel>
#include <QTest>
#include <QTimer>

using namespace zelvo;
using namespace zelvo::test;

namespace {

// Costly enough that a derivation takes a while (tens of milliseconds), cheap enough for a quick test and
// for the tests that run beside it; not weak.
const core::strong::KdfLimits kSlow{2, std::uint64_t(64) << 20};
const QString kSyncthing = QStringLiteral("Zelvo.sync-conflict-20261222-154501-ABCDEF7.zlv");

QByteArray StrongFile(const core::Folders& folders, std::uint64_t saveCounter, QByteArrayView password = "pw") {
    return core::strong::Seal(core::EncodeNotebook(folders, {}), *core::strong::Key::Create(password, kSlow),
                              saveCounter);
}

const core::Folders kNotes = makeFolders({{"Notes", "first\r\n"}, {"Ideas", "x\r\n"}});

// Looks at the window every few milliseconds, which it can only do while the event loop runs: what the
// window said while it worked, how often the timer fired meanwhile, whether it showed a busy cursor all
// along, and whether it took input.
class WorkWatch {
public:
    explicit WorkWatch(WindowFixture& rig) {
        QObject::connect(&m_timer, &QTimer::timeout, [this, &rig] {
            ui::TDravena* w = rig.window.get();
            if (!w || !w->property("busy").toBool())
                return;
            ++ticks;
            const auto* line = w->findChild<QLabel*>(QStringLiteral("Working"));
            shown = shown && line && line->isVisible() && w->cursor().shape() == Qt::BusyCursor;
            (w->isEnabled() ? inputHeld : inputTaken) = false;
            if (line && !lines.contains(line->text()))
                lines << line->text();
            if (onFirstTick)
                std::exchange(onFirstTick, {})();
        });
        m_timer.start(5);
    }
    // Whether the window said something containing `text` while it worked.
    bool said(const QString& text) const {
        return std::any_of(lines.begin(), lines.end(), [&](const QString& line) { return line.contains(text); });
    }

    int ticks = 0;
    bool shown = true;
    bool inputHeld = true;  // the window took no input all along
    bool inputTaken = true; // it took input all along
    QStringList lines;
    std::function<void()> onFirstTick; // run once, at the first tick while the window works

private:
    QTimer m_timer;
};

// A window over a strong notebook of kNotes, opened with "pw" at the prompt.
bool StartStrong(WindowFixture& rig) {
    rig.writeData(StrongFile(kNotes, 1));
    ModalChain chain;
    chain.then(kPasswordPrompt, typePassword(QStringLiteral("pw"))).start();
    return rig.start() && chain.finished();
}

} // namespace

class WindowWorkAsideTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_home; // the user's data folder: versions and recovery files

private Q_SLOTS:
    void initTestCase() { qputenv("XDG_DATA_HOME", QFile::encodeName(m_home.path())); }
    void cleanup() { closeLeftoverModals(); }

    // Another program saved the notebook with a new salt: the reload derives its key aside. The file
    // changes again meanwhile: that derivation is dropped, and the file as it is now is shown.
    void theReloadOfAChangedFileDerivesAsideAndANewerChangeSupersedesIt() {
        WindowFixture rig;
        QVERIFY(StartStrong(rig));
        QStringList shownNames;
        QObject::connect(&rig.w().folderList(), &QAbstractItemModel::modelReset,
                         [&] { shownNames << rig.names().join(QLatin1Char('+')); });
        WorkWatch watch(rig);
        watch.onFirstTick = [&] { rig.writeData(StrongFile(makeFolders({{"Third", "3\r\n"}}), 3)); };
        rig.writeData(StrongFile(makeFolders({{"Second", "2\r\n"}}), 2));
        QTRY_COMPARE_WITH_TIMEOUT(rig.names(), QStringList{"Third"}, 20000);
        QVERIFY2(!shownNames.contains(QStringLiteral("Second")), qPrintable(shownNames.join(QLatin1Char(' '))));
        QVERIFY2(watch.ticks >= 3, qPrintable(QString::number(watch.ticks)));
        QVERIFY(watch.shown);
        QVERIFY(watch.said(QStringLiteral("another program changed")));
        QVERIFY(watch.inputTaken);
        QVERIFY(!rig.w().Changed);
    }

    // The user types while the reload derives: the typing stays, unsaved, and the save merges the file.
    void typingWhileTheReloadDerivesKeepsTheTyping() {
        WindowFixture rig;
        QVERIFY(StartStrong(rig));
        WorkWatch watch(rig);
        watch.onFirstTick = [&] { QTest::keyClicks(rig.w().Contents(), QStringLiteral("typed ")); };
        rig.writeData(StrongFile(makeFolders({{"Notes", "first\r\n"}, {"Ideas", "x\r\n"}, {"Second", "2\r\n"}}), 2));
        QTRY_VERIFY_WITH_TIMEOUT(watch.ticks > 0 && !rig.w().property("busy").toBool(), 20000);
        QCOMPARE(rig.names(), (QStringList{"Notes", "Ideas"}));
        QVERIFY(rig.w().Changed);
        ModalChain merged; // what the save merged is told
        merged.then(Expected::any(), pressButton(QMessageBox::Ok)).start();
        QVERIFY(rig.w().SaveBtnClick());
        QTRY_VERIFY_WITH_TIMEOUT(merged.finished(), 20000);
        QTRY_COMPARE(rig.names(), (QStringList{"Notes", "Ideas", "Second"}));
        QVERIFY(rig.storedText(0).startsWith("typed first"));
    }

    // A lock while the reload derives drops it: the window locks, and the unlock reads the file anew.
    void aLockDropsTheReloadsDerivation() {
        WindowFixture rig;
        QVERIFY(StartStrong(rig));
        WorkWatch watch(rig);
        bool lockedAtOnce = true;
        watch.onFirstTick = [&] { lockedAtOnce = rig.w().LockNotebook(); };
        rig.writeData(StrongFile(makeFolders({{"Second", "2\r\n"}}), 2));
        QTRY_VERIFY_WITH_TIMEOUT(rig.w().isLocked(), 20000);
        QVERIFY(!lockedAtOnce); // after the derivation has unwound
        QVERIFY(rig.names().isEmpty());
        ModalChain chain;
        chain.then(kPasswordPrompt, typePassword(QStringLiteral("pw"))).start();
        rig.w().PostWakeUp();
        QTRY_VERIFY_WITH_TIMEOUT(chain.finished(), 20000);
        QTRY_COMPARE(rig.names(), QStringList{"Second"});
    }

    // The prompt after a lock derives aside as the prompt at start does: the event loop runs meanwhile.
    void theUnlockAfterALockDerivesAside() {
        WindowFixture rig;
        QVERIFY(StartStrong(rig));
        QVERIFY(rig.w().LockNotebook());
        int firedWhileDeriving = 0;
        QTimer observer;
        QObject::connect(&observer, &QTimer::timeout, [&] {
            auto* dialog = qobject_cast<ui::TCheckPassDlg*>(QApplication::activeModalWidget());
            if (dialog && dialog->working())
                ++firedWhileDeriving;
        });
        observer.start(5);
        ModalChain chain;
        chain.then(kPasswordPrompt, typePassword(QStringLiteral("pw"))).start();
        rig.w().PostWakeUp();
        QTRY_VERIFY_WITH_TIMEOUT(chain.finished(), 20000);
        QTRY_COMPARE(rig.names(), (QStringList{"Notes", "Ideas"}));
        QVERIFY2(firedWhileDeriving >= 3, qPrintable(QString::number(firedWhileDeriving)));
    }

    // A conflict copy with the notebook's password: its key is derived aside, and so is the search among the
    // kept versions for the ancestor; the merge then goes on as ever.
    void aConflictCopyAndItsAncestorAreReadAside() {
        WindowFixture rig;
        QVERIFY(StartStrong(rig)); // the notebook read is kept as a version
        rig.window.reset();
        WindowFixture::writeFile(
            rig.path(kSyncthing),
            StrongFile(makeFolders({{"Notes", "first\r\n"}, {"Ideas", "x\r\n"}, {"Theirs", "t\r\n"}}), 2));
        WorkWatch watch(rig);
        QString message;
        ModalChain chain;
        chain.then(kPasswordPrompt, typePassword(QStringLiteral("pw")))
            .then(Expected::any(),
                  [&](QWidget* modal) {
                      if (auto* box = qobject_cast<QMessageBox*>(modal))
                          message = shownText(box);
                      pressButton(QMessageBox::Ok)(modal);
                  })
            .start();
        QVERIFY(rig.start());
        QTRY_VERIFY_WITH_TIMEOUT(chain.finished(), 20000);
        QVERIFY2(message.contains(QStringLiteral("1 folder came from the other machine: \"Theirs\".")),
                 qPrintable(message));
        QVERIFY(watch.said(QStringLiteral("Reading the conflict copy")));
        QVERIFY(watch.said(QStringLiteral("Looking for the earlier version")));
        QVERIFY2(watch.ticks >= 3, qPrintable(QString::number(watch.ticks)));
        QVERIFY(watch.shown);
        QVERIFY(watch.inputHeld); // what it merges with is the notes as they were
        QCOMPARE(rig.names(), (QStringList{"Notes", "Ideas", "Theirs"}));
        QVERIFY(!QFile::exists(rig.path(kSyncthing)));
    }

    // The recovery file of a strong notebook, left by a run that ended without saving, is read aside at
    // the next start.
    void aStrongRecoveryFileIsReadAside() {
        WindowFixture rig;
        rig.writeData(StrongFile(kNotes, 1));
        QTest::qWait(50); // newer than the notebook, as the file system's clock counts
        {
            core::RecoveryWriter writer;
            core::RecoverySnapshot snapshot;
            snapshot.notebookPath = rig.dataPath();
            snapshot.folders = makeFolders({{"Notes", "first\r\n"}, {"Ideas", "x\r\n"}, {"Unsaved", "u\r\n"}});
            snapshot.password = core::SecretBytes(QByteArrayView("pw"));
            snapshot.format = core::NotebookFormat::Kind::Strong;
            std::optional<QString> problem = QStringLiteral("not written");
            writer.write(std::move(snapshot), [&](std::optional<QString> p) { problem = std::move(p); });
            writer.wait();
            QVERIFY2(!problem, qPrintable(problem.value_or(QString())));
        }
        WorkWatch watch(rig);
        ModalChain chain;
        chain.then(kPasswordPrompt, typePassword(QStringLiteral("pw"))).then(kConfirm, pressButton(QMessageBox::Yes));
        chain.start();
        QVERIFY(rig.start());
        QTRY_VERIFY_WITH_TIMEOUT(chain.finished(), 20000);
        QCOMPARE(rig.names(), (QStringList{"Notes", "Ideas", "Unsaved"}));
        QVERIFY(watch.said(QStringLiteral("Reading the unsaved notes")));
        QVERIFY2(watch.ticks >= 3, qPrintable(QString::number(watch.ticks)));
        QVERIFY(watch.shown);
        QVERIFY(watch.inputHeld);
    }
};

QTEST_MAIN(WindowWorkAsideTest)
#include "window_work_aside_test.moc"
