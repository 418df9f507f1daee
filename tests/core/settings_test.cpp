// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/settings.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using zelvo::core::ProfileFile;
using zelvo::core::Settings;

namespace {

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

void writeAll(const QString& path, const QByteArray& data) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(data), data.size());
}

const Settings::Defaults kDefaults{.dataFileName = QStringLiteral("Zelvo.zlv"),
                                   .bigTop = 304,
                                   .bigLeft = 369,
                                   .littleTop = 716,
                                   .littleLeft = 1100,
                                   .littleWidth = 180,
                                   .littleHeight = 277};

class SettingsTest : public ::testing::Test {
protected:
    QTemporaryDir m_dir;
    QString m_path = m_dir.filePath(QStringLiteral("Zelvo.ini"));
    ProfileFile m_ini{m_path};
};

} // namespace

TEST_F(SettingsTest, AMissingFileGivesTheDefaults) {
    const Settings expected{.dataFileName = QStringLiteral("Zelvo.zlv"),
                            .isLittle = false,
                            .showAtStartup = true,
                            .bigTop = 304,
                            .bigLeft = 369,
                            .bigOnTop = false,
                            .littleTop = 716,
                            .littleLeft = 1100,
                            .littleWidth = 180,
                            .littleHeight = 277,
                            .littleOnTop = true};
    EXPECT_EQ(Settings::load(m_ini, kDefaults), expected);
    // A file with other sections only, and one whose values are no numbers, give the same.
    writeAll(m_path, "[Other]\r\nTop=5\r\n[Zelvo]\r\nTop=12abc\r\nAlwaysOnTop=yes\r\n"
                     "[Little Zelvo]\r\nSize X=\r\nAlwaysOnTop=on\r\n");
    EXPECT_EQ(Settings::load(m_ini, kDefaults), expected);
}

TEST_F(SettingsTest, EveryKeyIsReadFromItsSection) {
    writeAll(m_path, "[zelvo FOR windows]\r\nData file = Notes/mine.zlv \r\nActive zelvo form=Little Zelvo\r\n"
                     "Show Zelvo at startup=0\r\n[Zelvo]\r\nTop=0x64\r\nLeft=-20\r\nAlwaysOnTop=2\r\n"
                     "[Little Zelvo]\r\nTop=-5\r\nLeft=7\r\nSize X=200\r\nSize Y=0X12C\r\nAlwaysOnTop=0\r\n");
    const Settings expected{.dataFileName = QStringLiteral("Notes/mine.zlv"),
                            .isLittle = true,
                            .showAtStartup = false,
                            .bigTop = 100,
                            .bigLeft = -20,
                            .bigOnTop = true,
                            .littleTop = -5,
                            .littleLeft = 7,
                            .littleWidth = 200,
                            .littleHeight = 300,
                            .littleOnTop = false};
    EXPECT_EQ(Settings::load(m_ini, kDefaults), expected);
}

TEST_F(SettingsTest, LockAfterSecondsIsReadAndNeverWritten) {
    const struct {
        QByteArray value;
        int seconds;
    } cases[] = {{"30", 30}, {"0", 0}, {"-5", 0}, {"soon", 0}, {"99999999", Settings::kMaxLockAfterSeconds}};
    for (const auto& c : cases) {
        writeAll(m_path, "[Zelvo for Windows]\r\nLock after seconds=" + c.value + "\r\n");
        EXPECT_EQ(Settings::load(m_ini, kDefaults).lockAfterSeconds, c.seconds) << c.value.constData();
    }
    writeAll(m_path, "[Zelvo for Windows]\r\nLock after seconds=45\r\n");
    Settings settings = Settings::load(m_ini, kDefaults);
    settings.lockAfterSeconds = 0;
    ASSERT_FALSE(settings.save(m_ini));
    EXPECT_EQ(Settings::load(m_ini, kDefaults).lockAfterSeconds, 45);
}

TEST_F(SettingsTest, VersionsSizeIsReadWithItsDefault) {
    const struct {
        QByteArray line;
        int mebibytes;
    } cases[] = {{"", Settings::kDefaultVersionsSizeMiB},
                 {"Versions size MiB=50\r\n", 50},
                 {"Versions size MiB=0\r\n", 0},
                 {"Versions size MiB=-1\r\n", 0},
                 {"Versions size MiB=lots\r\n", Settings::kDefaultVersionsSizeMiB}};
    for (const auto& c : cases) {
        writeAll(m_path, "[Zelvo for Windows]\r\n" + c.line);
        EXPECT_EQ(Settings::load(m_ini, kDefaults).versionsSizeMiB, c.mebibytes) << c.line.constData();
    }
}

TEST_F(SettingsTest, SaveWritesTheElevenKeysInOrderAndKeepsTheRest) {
    writeAll(m_path, "; the user's note\r\n[Zelvo]\r\nExtra=x\r\nTop=1\r\n");
    const Settings settings{.dataFileName = QStringLiteral("Notes.zlv"),
                            .isLittle = true,
                            .showAtStartup = false,
                            .bigTop = -10,
                            .bigLeft = 20,
                            .bigOnTop = true,
                            .littleTop = 500,
                            .littleLeft = 900,
                            .littleWidth = 200,
                            .littleHeight = 300,
                            .littleOnTop = false};
    ASSERT_FALSE(settings.save(m_ini));
    EXPECT_EQ(readAll(m_path), QByteArray("; the user's note\r\n[Zelvo]\r\nExtra=x\r\nTop=-10\r\nLeft=20\r\n"
                                          "AlwaysOnTop=1\r\n[Zelvo for Windows]\r\nData file=Notes.zlv\r\n"
                                          "Active zelvo form=Little Zelvo\r\nShow Zelvo at startup=0\r\n"
                                          "[Little Zelvo]\r\nTop=500\r\nLeft=900\r\nSize X=200\r\nSize Y=300\r\n"
                                          "AlwaysOnTop=0\r\n"));
    EXPECT_EQ(Settings::load(m_ini, kDefaults), settings);

    Settings full = settings;
    full.isLittle = false;
    ASSERT_FALSE(full.save(m_ini));
    EXPECT_EQ(m_ini.ReadString(QStringLiteral("Zelvo for Windows"), QStringLiteral("Active zelvo form"), {}),
              QStringLiteral("Zelvo"));
    EXPECT_EQ(Settings::load(m_ini, kDefaults), full);
}

TEST_F(SettingsTest, AFailedKeyStopsTheSave) {
    const QByteArray before = "[Zelvo for Windows]\r\nData file=Old.zlv\r\n";
    writeAll(m_path, before);
    Settings settings = Settings::load(m_ini, kDefaults);
    settings.dataFileName = QStringLiteral("two\r\nlines.zlv"); // a value that would break the file
    settings.bigTop = 1;
    const auto error = settings.save(m_ini);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->path, m_path);
    EXPECT_EQ(readAll(m_path), before); // the keys after the failed one were not written
}
