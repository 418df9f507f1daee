// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/profile_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

using zelvo::core::FileError;
using zelvo::core::IsLittleFormName;
using zelvo::core::ParseProfileInteger;
using zelvo::core::ProfileFile;

namespace {

QString Q(const char* text) { return QString::fromUtf8(text); }

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

void writeAll(const QString& path, const QByteArray& data) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(data), data.size());
}

// File access as the unprivileged user "nobody" while it lives, also when the tests run as root: the
// file-system user id is per thread and dropping it from 0 also drops the permission-override capabilities.
class AsNobody {
public:
    AsNobody() : m_previous(::geteuid() == 0 ? ::setfsuid(65534) : -1) {}
    AsNobody(const AsNobody&) = delete;
    AsNobody& operator=(const AsNobody&) = delete;
    ~AsNobody() {
        if (m_previous >= 0)
            ::setfsuid(static_cast<uid_t>(m_previous));
    }
    // An invalid id changes nothing and gives the present one.
    bool dropped() const { return m_previous < 0 || ::setfsuid(static_cast<uid_t>(-1)) == 65534; }

private:
    int m_previous;
};

class ProfileFileTest : public ::testing::Test {
protected:
    QTemporaryDir m_dir;
    QString m_path = m_dir.filePath(QStringLiteral("Zelvo.ini"));
    ProfileFile m_ini{m_path};
};

} // namespace

TEST(ProfileInteger, ReadingRules) {
    struct Case {
        const char* text;
        int expected;
    };
    constexpr int def = -7777;
    const Case cases[] = {
        {"0x64", 100},
        {"0X64", 100},
        {"0xff", 255},
        {"12abc", def},
        {"yes", def},
        {"", def},
        {"   ", def},
        {"42", 42},
        {"007", 7},
        {"-120", -120},
        {"-0", 0},
        {"-", def},
        {"+5", def},
        {"1.5", def},
        {"1 2", def},
        {"0x", def},
        {"0x1", 1},
        {"0x1g", def},
        {"-0x10", def},
        {"x10", def},
        {"2147483647", 2147483647},
        {"2147483648", def},
        {"-2147483648", -2147483647 - 1},
        {"-2147483649", def},
        {"0x7fffffff", 2147483647},
        {"0x80000000", def},
        {" 9\t", 9},
        {"99999999999999999999", def},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParseProfileInteger(Q(c.text), def), c.expected) << '"' << c.text << '"';
}

TEST(ProfileInteger, ActiveFormName) {
    struct Case {
        const char* value;
        bool little;
    };
    const Case cases[] = {
        {"Zelvo", false}, {"zelvo", false}, {"ZELVO", false}, {"zElVo", false}, {"Little Zelvo", true},
        {"Other", true},  {"", true},       {"Zelvo ", true}, {"ZELVÖ", true},  {"zelvö", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsLittleFormName(Q(c.value)), c.little) << '"' << c.value << '"';
}

TEST_F(ProfileFileTest, MissingFileSectionOrKeyGivesTheDefaults) {
    EXPECT_EQ(m_ini.ReadString(Q("Zelvo for Windows"), Q("Data file"), Q("Zelvo.zlv")), Q("Zelvo.zlv"));
    EXPECT_EQ(m_ini.ReadInteger(Q("Zelvo"), Q("Top"), 33), 33);
    EXPECT_TRUE(m_ini.ReadBool(Q("Little Zelvo"), Q("AlwaysOnTop"), true));

    writeAll(m_path, "[Other]\r\nTop=5\r\n[Zelvo]\r\nLeft=3\r\n");
    EXPECT_EQ(m_ini.ReadInteger(Q("Little Zelvo"), Q("Top"), 33), 33); // no such section
    EXPECT_EQ(m_ini.ReadInteger(Q("Zelvo"), Q("Top"), 33), 33);        // key only in another section
    EXPECT_EQ(m_ini.ReadInteger(Q("Zelvo"), Q("Left"), 33), 3);
}

TEST_F(ProfileFileTest, ReadingFollowsTheProfileRules) {
    writeAll(m_path, "Top=999\r\n" // before any section: belongs to none
                     "; a comment\r\n"
                     "[ zelvo ]\r\n"
                     ";Left=111\r\n" // a comment, not a key
                     "  tOP  =   0x64   \r\n"
                     "top=1\r\n" // the first of two equal keys counts
                     "garbage line\r\n"
                     "AlwaysOnTop=2\r\n"
                     "Size X=12abc\r\n"
                     "Size Y=\r\n"
                     "Flag=yes\r\n"
                     "Off=0\r\n"
                     "Data file= C:\\Notes\\my = file.zlv \r\n"
                     "[Zelvo]\n" // a second section of the same name is not read
                     "Left=222\n");
    struct Case {
        const char* key;
        const char* text;
        int integer; // ReadInteger with default -1
        bool flagDefaultFalse;
        bool flagDefaultTrue;
    };
    const Case cases[] = {
        {"Top", "0x64", 100, true, true},
        {"AlwaysOnTop", "2", 2, true, true},
        {"Size X", "12abc", -1, false, true},
        {"Size Y", "", -1, false, true},
        {"Flag", "yes", -1, false, true},
        {"Off", "0", 0, false, false},
        {"Left", "<none>", -1, false, true},
        {"garbage line", "<none>", -1, false, true},
        {"Data file", "C:\\Notes\\my = file.zlv", -1, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(m_ini.ReadString(Q("ZELVO"), Q(c.key), Q("<none>")), Q(c.text));
        EXPECT_EQ(m_ini.ReadInteger(Q("Zelvo"), Q(c.key), -1), c.integer);
        EXPECT_EQ(m_ini.ReadBool(Q("Zelvo"), Q(c.key), false), c.flagDefaultFalse);
        EXPECT_EQ(m_ini.ReadBool(Q("Zelvo"), Q(c.key), true), c.flagDefaultTrue);
    }
}

TEST_F(ProfileFileTest, WritingChangesOnlyTheKeyAndKeepsEverythingElse) {
    struct Case {
        const char* name;
        QByteArray before;
        const char* section;
        const char* key;
        const char* value;
        QByteArray after;
    };
    const Case cases[] = {
        {"new file gets CR LF", "", "Zelvo", "Top", "5", "[Zelvo]\r\nTop=5\r\n"},
        {"value replaced, spelling and blanks kept", "; c\r\n[zelvo]\r\n  TOP = 1   \r\nLeft=2\r\n", "Zelvo", "Top",
         "-40", "; c\r\n[zelvo]\r\n  TOP = -40\r\nLeft=2\r\n"},
        {"LF file stays LF", "[Zelvo]\nTop=1\n\n[Other]\nx=y\n", "Zelvo", "Left", "7",
         "[Zelvo]\nTop=1\nLeft=7\n\n[Other]\nx=y\n"},
        {"missing key after the section's last key", "[A]\r\nk=1\r\n; about B\r\n\r\n[B]\r\nz=2\r\n", "a", "New", "v",
         "[A]\r\nk=1\r\nNew=v\r\n; about B\r\n\r\n[B]\r\nz=2\r\n"},
        {"missing key in an empty section", "[A]\r\n[B]\r\n", "A", "k", "1", "[A]\r\nk=1\r\n[B]\r\n"},
        {"missing section appended", "[A]\r\nk=1\r\n", "Little Zelvo", "Size X", "150",
         "[A]\r\nk=1\r\n[Little Zelvo]\r\nSize X=150\r\n"},
        {"no final line end, section appended", "[A]\r\nk=1", "B", "k", "2", "[A]\r\nk=1\r\n[B]\r\nk=2\r\n"},
        {"no final line end, key appended", "[A]\nk=1", "A", "j", "2", "[A]\nk=1\nj=2\n"},
        {"empty value", "[A]\r\nk=1\r\n", "A", "k", "", "[A]\r\nk=\r\n"},
        {"UTF-8 value and byte order mark kept", "\xEF\xBB\xBF[A]\r\nk=1\r\n", "A", "Data file", "Ž/ß.zlv",
         "\xEF\xBB\xBF[A]\r\nk=1\r\nData file=Ž/ß.zlv\r\n"},
        {"unknown lines and other sections untouched", "junk\r\n[A]\r\nno equals\r\nk=1\r\n[C]\r\nk=3\r\n", "C", "k",
         "4", "junk\r\n[A]\r\nno equals\r\nk=1\r\n[C]\r\nk=4\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(m_path);
        if (!c.before.isEmpty())
            writeAll(m_path, c.before);
        ASSERT_FALSE(m_ini.WriteString(Q(c.section), Q(c.key), Q(c.value)));
        EXPECT_EQ(readAll(m_path), c.after);
        EXPECT_EQ(m_ini.ReadString(Q(c.section), Q(c.key), Q("<none>")), Q(c.value));
    }
}

TEST_F(ProfileFileTest, IntegersAndBooleansRoundTrip) {
    for (const int value : {0, 1, -1, -120, 1920, 2147483647, -2147483647 - 1}) {
        ASSERT_FALSE(m_ini.WriteInteger(Q("Zelvo"), Q("Left"), value));
        EXPECT_EQ(m_ini.ReadInteger(Q("Zelvo"), Q("Left"), 12345), value);
    }
    ASSERT_FALSE(m_ini.WriteBool(Q("Zelvo"), Q("AlwaysOnTop"), true));
    EXPECT_EQ(m_ini.ReadString(Q("Zelvo"), Q("AlwaysOnTop"), {}), Q("1"));
    ASSERT_FALSE(m_ini.WriteBool(Q("Zelvo"), Q("AlwaysOnTop"), false));
    EXPECT_EQ(m_ini.ReadString(Q("Zelvo"), Q("AlwaysOnTop"), {}), Q("0"));
    EXPECT_FALSE(m_ini.ReadBool(Q("Zelvo"), Q("AlwaysOnTop"), true));
    EXPECT_EQ(readAll(m_path), QByteArray("[Zelvo]\r\nLeft=-2147483648\r\nAlwaysOnTop=0\r\n"));
}

TEST_F(ProfileFileTest, ValuesThatWouldBreakTheFileAreRefused) {
    writeAll(m_path, "[A]\r\nk=1\r\n");
    struct Case {
        const char* section;
        const char* key;
        const char* value;
    };
    const Case cases[] = {
        {"A", "k", "two\r\nlines"}, {"A", "k", "cr\rx"}, {"A", "k=j", "1"},  {"A", ";k", "1"}, {"A", "", "1"},
        {"A]", "k", "1"},           {"", "k", "1"},      {"A\nB", "k", "1"},
    };
    for (const Case& c : cases) {
        const auto err = m_ini.WriteString(Q(c.section), Q(c.key), Q(c.value));
        ASSERT_TRUE(err) << c.section << '/' << c.key << '/' << c.value;
        EXPECT_EQ(err->path, m_path);
    }
    EXPECT_EQ(readAll(m_path), QByteArray("[A]\r\nk=1\r\n"));
}

TEST_F(ProfileFileTest, AFileThatCannotBeReadIsNeverReplaced) {
    const QByteArray before = "[Zelvo]\r\nTop=1\r\n; notes of the user\r\n";
    writeAll(m_path, before);
    ::chmod(QFile::encodeName(m_dir.path()).constData(), 0777);
    ::chmod(QFile::encodeName(m_path).constData(), 0222); // writable, but not readable
    std::optional<FileError> err;
    {
        const AsNobody nobody;
        ASSERT_TRUE(nobody.dropped());
        EXPECT_EQ(m_ini.ReadInteger(Q("Zelvo"), Q("Top"), 7), 7);
        err = m_ini.WriteInteger(Q("Zelvo"), Q("Left"), 5);
    }
    ::chmod(QFile::encodeName(m_path).constData(), 0600);
    ASSERT_TRUE(err);
    EXPECT_EQ(err->path, m_path);
    EXPECT_EQ(readAll(m_path), before);
}

// The program writes its eleven keys one by one and stops at the first that fails; the keys written
// before it stay written, the file keeps its other content, and the error names the file.
TEST_F(ProfileFileTest, FailedWriteStopsTheRestAndKeepsWhatWasWritten) {
    struct Key {
        const char* section;
        const char* key;
        const char* value;
    };
    const Key keys[] = {
        {"Zelvo for Windows", "Data file", "Notes.zlv"},
        {"Zelvo for Windows", "Active zelvo form", "Little Zelvo"},
        {"Zelvo for Windows", "Show Zelvo at startup", "0"},
        {"Zelvo", "Top", "-10"},
        {"Zelvo", "Left", "20"},
        {"Zelvo", "AlwaysOnTop", "1"},
        {"Little Zelvo", "Top", "500"},
        {"Little Zelvo", "Left", "900"},
        {"Little Zelvo", "Size X", "200"},
        {"Little Zelvo", "Size Y", "300"},
        {"Little Zelvo", "AlwaysOnTop", "1"},
    };
    const QByteArray before = "; kept\r\n[Zelvo]\r\nTop=1\r\nExtra=x\r\n";
    writeAll(m_path, before);
    const QString aside = m_dir.filePath(QStringLiteral("aside.ini"));

    const auto saveAll = [&](const std::function<void(int)>& beforeKey) -> std::pair<int, std::optional<FileError>> {
        for (int i = 0; i < int(std::size(keys)); ++i) {
            beforeKey(i);
            if (auto err = m_ini.WriteString(Q(keys[i].section), Q(keys[i].key), Q(keys[i].value)))
                return {i, err};
        }
        return {-1, std::nullopt};
    };
    // Before the fourth key the settings file is moved aside and a folder takes its name.
    const auto [failedAt, err] = saveAll([&](int i) {
        if (i == 3) {
            ASSERT_TRUE(QFile::rename(m_path, aside));
            ASSERT_TRUE(QDir().mkdir(m_path));
        }
    });
    ASSERT_EQ(failedAt, 3);
    ASSERT_TRUE(err);
    EXPECT_EQ(err->path, m_path);
    EXPECT_FALSE(err->reason.isEmpty());
    EXPECT_TRUE(QDir(m_path).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));

    ASSERT_TRUE(QDir().rmdir(m_path));
    ASSERT_TRUE(QFile::rename(aside, m_path));
    EXPECT_EQ(readAll(m_path), QByteArray("; kept\r\n[Zelvo]\r\nTop=1\r\nExtra=x\r\n"
                                          "[Zelvo for Windows]\r\nData file=Notes.zlv\r\n"
                                          "Active zelvo form=Little Zelvo\r\nShow Zelvo at startup=0\r\n"));
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("Zelvo.ini")});

    // With the file writable again every key goes in, in order, and the other keys stay.
    ASSERT_EQ(saveAll([](int) {}).first, -1);
    for (const Key& k : keys)
        EXPECT_EQ(m_ini.ReadString(Q(k.section), Q(k.key), Q("<none>")), Q(k.value)) << k.key;
    EXPECT_EQ(m_ini.ReadString(Q("Zelvo"), Q("Extra"), Q("<none>")), Q("x"));
    EXPECT_TRUE(readAll(m_path).startsWith("; kept\r\n[Zelvo]\r\nTop=-10\r\nExtra=x\r\nLeft=20\r\nAlwaysOnTop=1\r\n"));
}

// A settings file kept elsewhere through a symbolic link stays linked; a settings file that is no
// regular file reads as the defaults and is not replaced.
TEST_F(ProfileFileTest, ALinkedSettingsFileStaysLinkedAndASpecialOneIsLeftAlone) {
    ASSERT_TRUE(QDir(m_dir.path()).mkdir(Q("dotfiles")));
    const QString target = m_dir.filePath(Q("dotfiles/Zelvo.ini"));
    writeAll(target, "[Zelvo]\r\nTop=1\r\n");
    ASSERT_TRUE(QFile::link(Q("dotfiles/Zelvo.ini"), m_path));
    ASSERT_FALSE(m_ini.WriteInteger(Q("Zelvo"), Q("Left"), 5));
    EXPECT_TRUE(QFileInfo(m_path).isSymLink());
    EXPECT_EQ(readAll(target), QByteArray("[Zelvo]\r\nTop=1\r\nLeft=5\r\n"));

    ASSERT_TRUE(QFile::remove(m_path));
    ASSERT_EQ(::mkfifo(QFile::encodeName(m_path).constData(), 0600), 0);
    EXPECT_EQ(m_ini.ReadInteger(Q("Zelvo"), Q("Top"), 7), 7);
    const auto err = m_ini.WriteInteger(Q("Zelvo"), Q("Left"), 6);
    ASSERT_TRUE(err);
    EXPECT_TRUE(err->reason.contains(Q("named pipe"))) << err->reason.toStdString();
}
