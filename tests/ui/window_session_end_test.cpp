// SPDX-License-Identifier: GPL-3.0-or-later
// The end of the session without questions (the program's answer to SIGTERM, SIGHUP and SIGINT), the
// notebook's lock that the window holds, and the password kept out of core dumps, through the real window.
#include "core/file_lock.h"
#include "core/private_data.h"
#include "core/secure_memory.h"
#include "platform/termination_signals.h"
#include "window_fixture.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>

#include <csignal>
#include <unistd.h>

using namespace zelvo;
using namespace zelvo::test;

namespace {

const QString kHeldBy = QStringLiteral("zelvo-cli (process %1)").arg(::getpid());

// Runs EndSession from the application's event loop, as the termination signal does, and records every
// modal that opens meanwhile (closing it, so that nothing waits). False when the loop was not ended.
bool endSessionAskingNothing(ui::TDravena& window, QStringList& modals) {
    QTimer watcher;
    QObject::connect(&watcher, &QTimer::timeout, [&modals] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            modals << modal->windowTitle() + QStringLiteral(": ") + (box ? box->text() : QString());
            modal->close();
        }
    });
    watcher.start(10);
    QTimer::singleShot(0, &window, &ui::TDravena::EndSession);
    QTimer::singleShot(10000, [] { QCoreApplication::exit(1); }); // a test never hangs
    return QCoreApplication::exec() == 0;
}

} // namespace

class WindowSessionEndTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_home; // the user's data folder, where notes go that cannot be saved beside their file

private Q_SLOTS:
    void initTestCase() { qputenv("XDG_DATA_HOME", QFile::encodeName(m_home.path())); }
    void cleanup() { closeLeftoverModals(); }

    // First: the process holds no password before it.
    void aHeldPasswordKeepsTheMemoryOutOfCoreDumps() {
        QVERIFY(!core::MemoryIsPrivate());
        {
            const auto plain = WindowFixture::started(kThree);
            QVERIFY(!core::MemoryIsPrivate()); // no password: a core dump may help find a fault
        }
        WindowFixture rig;
        rig.writeNotebook(kThree, "secret");
        ModalChain chain;
        chain.then(kPasswordPrompt, typePassword(QStringLiteral("secret"))).start();
        QVERIFY(rig.restart());
        QCOMPARE(rig.w().password().toByteArray(), QByteArray("secret"));
        QVERIFY(core::MemoryIsPrivate());
    }

    void aTerminationSignalArrivesInTheEventLoop_data() {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGTERM") << SIGTERM;
        QTest::newRow("SIGHUP") << SIGHUP;
        QTest::newRow("SIGINT") << SIGINT;
    }
    void aTerminationSignalArrivesInTheEventLoop() {
        QFETCH(int, signal);
        const platform::TerminationSignals termination;
        QVERIFY(termination.isActive());
        QSignalSpy received(&termination, &platform::TerminationSignals::received);
        QCOMPARE(::raise(signal), 0); // the process lives on: the handler only notes it
        QVERIFY(received.isEmpty());  // not from inside the handler
        QTRY_COMPARE(received.count(), 1);
        QCOMPARE(received.front().front().toInt(), signal);
    }

    void theEndSavesTheNotesAndTheSettingsWithoutAQuestion() {
        const auto f = WindowFixture::started(kThree);
        f->type(QStringLiteral("typed"));
        QSignalSpy terminated(f->window.get(), &ui::TDravena::terminated);
        QStringList modals;
        QVERIFY(endSessionAskingNothing(f->w(), modals));
        QCOMPARE(modals, QStringList());
        QCOMPARE(terminated.count(), 1);
        QCOMPARE(core::UnlockNotebook(f->readData(), {}).value().folders.front().text, QByteArray("typedfirst\r\n"));
        QVERIFY(QFileInfo::exists(f->path(QStringLiteral("Zelvo.ini"))));
        QVERIFY(!f->w().Changed);
    }

    void aFailedSaveAtTheEndKeepsTheNotesBesideTheFile_data() {
        QTest::addColumn<bool>("unreadable"); // the file was not read whole: only the user may replace it
        QTest::newRow("the save fails") << false;
        QTest::newRow("the file was not read whole") << true;
    }
    void aFailedSaveAtTheEndKeepsTheNotesBesideTheFile() {
        QFETCH(bool, unreadable);
        WindowFixture rig;
        const QString notebook = rig.path(unreadable ? QStringLiteral("cut.zlv") : QStringLiteral("gone/Zelvo.zlv"));
        QByteArray before;
        if (unreadable) {
            // Cut short by a read error is not to be had here; a folder in the file's place cannot be opened.
            QDir().mkpath(notebook);
        } else {
            QDir().mkpath(rig.path(QStringLiteral("gone")));
            WindowFixture::writeFile(notebook, core::EncodeNotebook(kThree, {}));
            before = core::EncodeNotebook(kThree, {});
        }
        rig.writeSettings("[Zelvo for Windows]\r\nData file=" + notebook.toUtf8() + "\r\n");
        ModalChain chain;
        if (unreadable)
            chain.then(kError, pressButton(QMessageBox::Ok)); // "could not be read", at the start
        chain.start();
        QVERIFY(rig.restart());
        ui::TDravena& w = rig.w();
        if (unreadable) {
            w.folderList().append(QStringLiteral("New"), QByteArray("new text\r\n"));
            w.Changed = true;
        } else {
            rig.type(QStringLiteral("typed"));
            QDir(rig.path(QStringLiteral("gone"))).removeRecursively(); // the folder went away
        }
        QStringList modals;
        QVERIFY(endSessionAskingNothing(w, modals));
        QCOMPARE(modals, QStringList());
        const QFileInfo file(notebook);
        QStringList rescued = QDir(file.absolutePath()).entryList({file.fileName() + QStringLiteral(".unsaved-*")});
        if (!unreadable) {
            QVERIFY(!QFileInfo::exists(notebook));
            // Beside the file cannot be written either: the notebook's private folder.
            const QString data = core::NotebookDataDir(notebook);
            rescued = QDir(data).entryList({file.fileName() + QStringLiteral(".unsaved-*")}, QDir::Files, QDir::Time);
            QVERIFY(!rescued.isEmpty());
            rescued = {QDir(data).filePath(rescued.front())};
        } else {
            QVERIFY(file.isDir());
            QCOMPARE(rescued.size(), 1);
            rescued = {QDir(file.absolutePath()).filePath(rescued.front())};
        }
        QFile f(rescued.front());
        QVERIFY(f.open(QIODevice::ReadOnly));
        const core::Folders kept = core::UnlockNotebook(f.readAll(), {}).value_or(core::DecodedNotebook{}).folders;
        QVERIFY(!kept.empty());
        QCOMPARE(kept.front().text, unreadable ? QByteArray("new text\r\n") : QByteArray("typedfirst\r\n"));
        QVERIFY(w.Changed); // not in the data file
        f.remove();
    }

    void theOpenNotebookIsHeldAgainstOtherWriters() {
        const auto f = WindowFixture::started(kThree);
        core::FileLock other = core::LockNotebook(f->dataPath(), QStringLiteral("zelvo-cli"));
        QCOMPARE(other.state(), core::FileLock::State::Busy);
        QCOMPARE(other.owner(), QStringLiteral("zelvo (process %1)").arg(::getpid()));

        // Ctrl+O to another notebook lets this one go and holds that one.
        f->writeNotebook(kThree, {}, QStringLiteral("other.zlv"));
        ModalChain chain;
        chain.then(kFileDialog, chooseFile(QStringLiteral("other.zlv"))).start();
        QVERIFY(f->w().OpenDataFile(true));
        QVERIFY(chain.finished());
        QVERIFY(core::LockNotebook(f->dataPath(), QStringLiteral("zelvo-cli")).held());
        QCOMPARE(core::LockNotebook(f->path(QStringLiteral("other.zlv")), QStringLiteral("zelvo-cli")).state(),
                 core::FileLock::State::Busy);
        f->window.reset();
        QVERIFY(core::LockNotebook(f->path(QStringLiteral("other.zlv")), QStringLiteral("zelvo-cli")).held());
    }

    void aNotebookHeldElsewhereIsNotOpened() {
        const auto f = WindowFixture::started(kThree);
        f->writeNotebook(kThree, {}, QStringLiteral("other.zlv"));
        const core::FileLock held =
            core::LockNotebook(f->path(QStringLiteral("other.zlv")), QStringLiteral("zelvo-cli"));
        QVERIFY(held.held());
        ModalChain chain;
        chain.then(kFileDialog, chooseFile(QStringLiteral("other.zlv")))
            .then(kPlain, pressButton(QMessageBox::Ok))
            .start();
        QVERIFY(!f->w().OpenDataFile(true));
        QVERIFY(chain.finished());
        QCOMPARE(chain.texts.at(1),
                 QStringLiteral("The data file %1 is open in %2.\n\nTwo programs writing one notebook would lose "
                                "what one of them wrote. The notebook open here stays open.")
                     .arg(QDir::toNativeSeparators(f->path(QStringLiteral("other.zlv"))), kHeldBy));
        QCOMPARE(f->w().DataFileName, QStringLiteral("Zelvo.zlv"));
        QCOMPARE(core::LockNotebook(f->dataPath(), QStringLiteral("zelvo-cli")).state(), core::FileLock::State::Busy);
    }

    void aSecondWindowOnAHeldNotebookEndsAndWritesNothing() {
        WindowFixture rig;
        rig.writeNotebook(kThree);
        const QByteArray before = rig.readData();
        const core::FileLock held = core::LockNotebook(rig.dataPath(), QStringLiteral("zelvo-cli"));
        ModalAnswer told(kPlain, pressButton(QMessageBox::Ok));
        QVERIFY(!rig.restart());
        QVERIFY(told.answered());
        QCOMPARE(told.text(), QStringLiteral("The data file %1 is open in %2.\n\nTwo programs writing one notebook "
                                             "would lose what one of them wrote. Close it there, then start Zelvo "
                                             "again.")
                                  .arg(QDir::toNativeSeparators(rig.dataPath()), kHeldBy));
        QCOMPARE(rig.readData(), before);
    }
};

QTEST_MAIN(WindowSessionEndTest)
#include "window_session_end_test.moc"
