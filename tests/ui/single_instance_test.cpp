// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/private_data.h"
#include "platform/single_instance.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <vector>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

using zelvo::platform::SingleInstance;

namespace {

constexpr int kNobody = 65534;

// Another start of the program (tests/ui/single_instance_probe.cpp), optionally as another user.
class Probe {
public:
    Probe(const QString& runtimeDir, int holdMs, bool asNobody = false) {
        QStringList args{QStringLiteral(ZELVO_SINGLE_INSTANCE_PROBE), runtimeDir, QString::number(holdMs)};
        QString program = args.takeFirst();
        if (asNobody) {
            args.prepend(program);
            args = QStringList{QStringLiteral("--reuid=%1").arg(kNobody), QStringLiteral("--regid=%1").arg(kNobody),
                               QStringLiteral("--clear-groups")} +
                   args;
            program = QStringLiteral("setpriv");
        }
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput,
                         [this] { m_output += m_process.readAllStandardOutput(); });
        m_process.start(program, args);
    }
    ~Probe() {
        if (!finished())
            kill();
    }
    Probe(const Probe&) = delete;
    Probe& operator=(const Probe&) = delete;

    QList<QByteArray> lines() const {
        QList<QByteArray> result = m_output.split('\n');
        result.removeAll(QByteArray());
        return result;
    }
    QByteArray firstLine() const { return lines().value(0); }
    bool finished() const { return m_process.state() == QProcess::NotRunning; }
    qint64 pid() const { return m_process.processId(); }
    void kill() {
        m_process.kill();
        m_process.waitForFinished(5000);
    }

private:
    QProcess m_process;
    QByteArray m_output;
};

} // namespace

class SingleInstanceTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void theFirstStartHoldsTheNameAndALaterOneWakesIt() {
        QTemporaryDir runtime;
        SingleInstance first(runtime.path());
        QVERIFY(first.isFirstInstance());
        QVERIFY(first.isFirstInstance()); // asked again: the same answer
        QCOMPARE(QFileInfo(first.lockFilePath()).fileName(), QStringLiteral("Zelvo for Windows 1.5 by Vasket.lock"));
        QCOMPARE(QFileInfo(first.serverPath()).fileName(), QStringLiteral("TDravena"));
        QVERIFY(QFileInfo::exists(first.lockFilePath()));

        SingleInstance second(runtime.path());
        QVERIFY(!second.isFirstInstance());

        QSignalSpy woken(&first, &SingleInstance::wakeUpRequested);
        Probe later(runtime.path(), 0);
        QTRY_VERIFY(later.finished());
        QCOMPARE(later.lines(), QList<QByteArray>{"delivered"});
        QCOMPARE(woken.size(), 1);
    }

    void aSecondStartWakesTheRunningProcess() {
        QTemporaryDir runtime;
        Probe running(runtime.path(), 20000);
        QTRY_COMPARE(running.firstLine(), QByteArray("first"));
        SingleInstance later(runtime.path());
        QVERIFY(!later.isFirstInstance());
        QVERIFY(later.sendWakeUp());
        QTRY_COMPARE(running.lines(), (QList<QByteArray>{"first", "woken"}));
        // The launcher's activation token travels with the wake-up, for the window to come forward with.
        QVERIFY(later.sendWakeUp("sway/launcher-7_TIME42"));
        QTRY_COMPARE(running.lines(), (QList<QByteArray>{"first", "woken", "woken sway/launcher-7_TIME42"}));
    }

    void aWakeUpWithAMalformedTokenIsRefused() {
        QTemporaryDir runtime;
        SingleInstance first(runtime.path());
        QVERIFY(first.isFirstInstance());
        QSignalSpy woken(&first, &SingleInstance::wakeUpRequested);
        const auto send = [&](const QByteArray& line) {
            QLocalSocket socket;
            socket.connectToServer(first.serverPath());
            QVERIFY(socket.waitForConnected(2000));
            socket.write(line + '\n');
            QVERIFY(socket.waitForBytesWritten(2000));
            QTest::qWait(100);
        };
        for (const QByteArray& line : {QByteArray("wake-up two words"), QByteArray("wake-up ") + QByteArray(300, 'x'),
                                       QByteArray("wake-up\x01x"), QByteArray("wake-up x\x7f")}) {
            send(line);
            QCOMPARE(woken.size(), 0);
        }
        send("wake-up ok-token");
        QTRY_COMPARE(woken.size(), 1);
        QCOMPARE(woken.at(0).at(0).toByteArray(), QByteArray("ok-token"));
    }

    void theSocketIsTheUsersOnly() {
        QTemporaryDir runtime;
        SingleInstance first(runtime.path());
        QVERIFY(first.isFirstInstance());
        struct stat info {};
        QCOMPARE(::stat(QFile::encodeName(first.serverPath()).constData(), &info), 0);
        QVERIFY(S_ISSOCK(info.st_mode));
        QCOMPARE(info.st_mode & 077, 0u);
    }

    void aLockLeftByADeadProcessIsTakenOver() {
        QTemporaryDir runtime;
        {
            Probe crashed(runtime.path(), 20000);
            QTRY_COMPARE(crashed.firstLine(), QByteArray("first"));
            crashed.kill(); // no chance to clean up: the lock file and the socket stay behind
        }
        SingleInstance probeName(runtime.path());
        QVERIFY(QFileInfo::exists(probeName.lockFilePath()));
        QVERIFY(QFileInfo::exists(probeName.serverPath()));

        SingleInstance next(runtime.path());
        QVERIFY(next.isFirstInstance());
        QSignalSpy woken(&next, &SingleInstance::wakeUpRequested);
        Probe later(runtime.path(), 0);
        QTRY_VERIFY(later.finished());
        QCOMPARE(later.lines(), QList<QByteArray>{"delivered"});
        QCOMPARE(woken.size(), 1);
    }

    void aLockFileWithoutALiveOwnerIsTaken_data() {
        QTest::addColumn<QByteArray>("left");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("garbage") << QByteArray("\xff\x00garbage\n", 10);
        QTest::newRow("a process that has ended") << QByteArray("999999999\nzelvo\nhost\n");
    }
    void aLockFileWithoutALiveOwnerIsTaken() {
        QFETCH(QByteArray, left);
        QTemporaryDir runtime;
        SingleInstance probeName(runtime.path());
        QFile lock(probeName.lockFilePath());
        QVERIFY(lock.open(QIODevice::WriteOnly));
        lock.write(left);
        lock.close();
        SingleInstance next(runtime.path());
        QVERIFY(next.isFirstInstance());
        Probe later(runtime.path(), 0);
        QTRY_VERIFY(later.finished());
        QCOMPARE(later.lines(), QList<QByteArray>{"delivered"});
    }

    void aRunningCopyThatDoesNotAnswerIsNamed() {
        QTemporaryDir runtime;
        Probe stuck(runtime.path(), 20000);
        QTRY_COMPARE(stuck.firstLine(), QByteArray("first"));
        ::kill(pid_t(stuck.pid()), SIGSTOP); // alive and holding its lock, but deaf
        SingleInstance later(runtime.path());
        QVERIFY(!later.isFirstInstance());
        QElapsedTimer clock;
        clock.start();
        QVERIFY(!later.sendWakeUp({}, 1500));
        QVERIFY(clock.elapsed() < 3000);
        QCOMPARE(later.runningCopy(), QStringLiteral("single_instance_probe (process %1)").arg(stuck.pid()));
        ::kill(pid_t(stuck.pid()), SIGCONT);
    }

    void onlyAFolderOfTheUsersOwnHoldsTheLock() {
        QTemporaryDir shared;
        QVERIFY(QFile::setPermissions(shared.path(), QFileDevice::Permissions(0x7777)));
        SingleInstance alone(shared.path());
        QVERIFY(alone.isFirstInstance()); // runs, but leaves nothing in a folder others may enter
        QVERIFY(!QFileInfo::exists(alone.lockFilePath()));
        QVERIFY(!QFileInfo::exists(alone.serverPath()));
    }

    void theRuntimeFolderIsPrivate_data() {
        QTest::addColumn<QString>("xdg");    // how $XDG_RUNTIME_DIR is: unset, private, open, another user's
        QTest::addColumn<QString>("login");  // how /run/user/<uid> is: missing, private
        QTest::addColumn<QString>("own");    // how the own folder is before: missing, open (ours), another user's,
                                             // a link
        QTest::addColumn<QString>("chosen"); // xdg, login, own or none
        QTest::newRow("XDG_RUNTIME_DIR") << "private"
                                         << "private"
                                         << "missing"
                                         << "xdg";
        QTest::newRow("unset: the login's folder") << "unset"
                                                   << "private"
                                                   << "missing"
                                                   << "login";
        QTest::newRow("open: the login's folder") << "open"
                                                  << "private"
                                                  << "missing"
                                                  << "login";
        QTest::newRow("neither: the own folder made") << "unset"
                                                      << "missing"
                                                      << "missing"
                                                      << "own";
        QTest::newRow("open, own folder narrowed") << "open"
                                                   << "missing"
                                                   << "open"
                                                   << "own";
        QTest::newRow("another user's") << "other"
                                        << "missing"
                                        << "missing"
                                        << "own";
        QTest::newRow("own folder squatted") << "other"
                                             << "missing"
                                             << "other"
                                             << "none";
        QTest::newRow("own folder a link") << "unset"
                                           << "missing"
                                           << "link"
                                           << "none";
    }
    void theRuntimeFolderIsPrivate() {
        QFETCH(QString, xdg);
        QFETCH(QString, login);
        QFETCH(QString, own);
        QFETCH(QString, chosen);
        if ((xdg == QLatin1String("other") || own == QLatin1String("other")) && ::geteuid() != 0)
            QSKIP("needs root to make a folder of another user's");
        QTemporaryDir root;
        const auto make = [&](const QString& name, const QString& how) -> QString {
            const QString path = root.filePath(name);
            if (how == QLatin1String("unset") || how == QLatin1String("missing"))
                return how == QLatin1String("unset") ? QString() : path;
            if (how == QLatin1String("link")) {
                QDir().mkpath(root.filePath(QStringLiteral("elsewhere")));
                QFile::link(root.filePath(QStringLiteral("elsewhere")), path);
                return path;
            }
            QDir().mkpath(path);
            ::chmod(QFile::encodeName(path).constData(), how == QLatin1String("private") ? 0700 : 0777);
            if (how == QLatin1String("other") && ::chown(QFile::encodeName(path).constData(), kNobody, kNobody) != 0)
                qFatal("cannot give %s to another user", qPrintable(path));
            return path;
        };
        const QString x = make(QStringLiteral("xdg"), xdg);
        const QString l = make(QStringLiteral("login"), login);
        const QString o = make(QStringLiteral("own"), own);
        const QString expected = chosen == QLatin1String("xdg")     ? x
                                 : chosen == QLatin1String("login") ? l
                                 : chosen == QLatin1String("own")   ? o
                                                                    : QString();
        QCOMPARE(zelvo::core::PrivateRuntimeDir(x, l, o), expected);
        if (!expected.isEmpty())
            QVERIFY(zelvo::core::IsPrivateDir(expected));
    }

    void withoutARunningCopyTheWakeUpIsNotDelivered() {
        QTemporaryDir runtime;
        SingleInstance alone(runtime.path());
        QVERIFY(!alone.sendWakeUp({}, 500));
    }

    void twentyStartsAtOnceMakeOneFirst_data() {
        QTest::addColumn<bool>("staleLock");
        QTest::newRow("no lock") << false;
        QTest::newRow("a stale lock") << true;
    }
    void twentyStartsAtOnceMakeOneFirst() {
        QFETCH(bool, staleLock);
        QTemporaryDir runtime;
        if (staleLock) {
            Probe crashed(runtime.path(), 20000);
            QTRY_COMPARE(crashed.firstLine(), QByteArray("first"));
            crashed.kill();
        }
        std::vector<std::unique_ptr<Probe>> starts;
        for (int i = 0; i < 20; ++i)
            starts.push_back(std::make_unique<Probe>(runtime.path(), 15000));
        auto answered = [&] {
            for (const auto& start : starts)
                if (start->lines().isEmpty())
                    return false;
            return true;
        };
        QTRY_VERIFY_WITH_TIMEOUT(answered(), 15000);
        Probe* first = nullptr;
        int delivered = 0;
        for (const auto& start : starts) {
            const QByteArray line = start->firstLine();
            if (line == "first") {
                QVERIFY2(!first, "two starts became first");
                first = start.get();
            } else {
                QCOMPARE(line, QByteArray("delivered"));
                QTRY_VERIFY(start->finished());
                ++delivered;
            }
        }
        QVERIFY(first);
        QCOMPARE(delivered, 19);
        QTRY_COMPARE(first->lines().count("woken"), 19);
    }

    void anotherUsersWakeUpIsRefused() {
        if (::geteuid() != 0)
            QSKIP("needs root to start the first copy as another user and to get past the socket's permissions");
        QTemporaryDir runtime;
        QCOMPARE(::chown(QFile::encodeName(runtime.path()).constData(), kNobody, kNobody), 0);
        Probe running(runtime.path(), 20000, /*asNobody=*/true);
        QTRY_COMPARE(running.firstLine(), QByteArray("first"));

        // Root passes the socket file's permissions, so only the peer check can turn it away. (Root itself
        // would not use a folder of another user's for its own lock.)
        SingleInstance stranger(runtime.path());
        QVERIFY(!stranger.sendWakeUp({}, 1000));

        Probe sameUser(runtime.path(), 0, /*asNobody=*/true);
        QTRY_VERIFY(sameUser.finished());
        QCOMPARE(sameUser.lines(), QList<QByteArray>{"delivered"});
        QTRY_COMPARE(running.lines(), (QList<QByteArray>{"first", "woken"}));
    }
};

QTEST_MAIN(SingleInstanceTest)
#include "single_instance_test.moc"
