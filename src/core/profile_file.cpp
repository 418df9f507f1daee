// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/profile_file.h"

#include "core/atomic_file.h"

#include <QFile>

#include <algorithm>
#include <limits>
#include <vector>

namespace zelvo::core {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

char asciiUpper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

bool equalsIgnoringAsciiCase(QByteArrayView a, QByteArrayView b) {
    return std::ranges::equal(a, b, [](char x, char y) { return asciiUpper(x) == asciiUpper(y); });
}

QByteArrayView trimmed(QByteArrayView text) {
    while (!text.isEmpty() && isBlank(text.front()))
        text = text.sliced(1);
    while (!text.isEmpty() && isBlank(text.back()))
        text.chop(1);
    return text;
}

// One line of the file: [begin, end) is its text without the line end, `next` where the next line begins.
struct Line {
    qsizetype begin = 0;
    qsizetype end = 0;
    qsizetype next = 0;
};

std::vector<Line> splitLines(QByteArrayView data) {
    std::vector<Line> lines;
    qsizetype begin = 0;
    // A UTF-8 byte order mark written by an editor is kept but is not part of the first line's text.
    if (data.startsWith("\xEF\xBB\xBF"))
        begin = 3;
    while (begin < data.size()) {
        const qsizetype lf = data.indexOf('\n', begin);
        const qsizetype next = lf < 0 ? data.size() : lf + 1;
        qsizetype end = lf < 0 ? data.size() : lf;
        if (end > begin && data[end - 1] == '\r')
            --end;
        lines.push_back({begin, end, next});
        begin = next;
    }
    return lines;
}

// The name of a "[name]" line, or nothing when the line is no section header.
std::optional<QByteArrayView> sectionName(QByteArrayView line) {
    line = trimmed(line);
    if (!line.startsWith('['))
        return std::nullopt;
    const qsizetype close = line.indexOf(']');
    if (close < 0)
        return std::nullopt;
    return trimmed(line.sliced(1, close - 1));
}

// Where the "=" of a "key=value" line is; comments and lines without "=" are no keys.
std::optional<qsizetype> keyEquals(QByteArrayView line) {
    const QByteArrayView text = trimmed(line);
    if (text.isEmpty() || text.front() == ';' || text.front() == '[')
        return std::nullopt;
    const qsizetype eq = line.indexOf('=');
    if (eq < 0)
        return std::nullopt;
    return eq;
}

// Where a section and a key stand in the file's lines. The first section and the first key of a name
// count, as with the Windows profile functions.
struct Location {
    std::optional<std::size_t> section; // index of the "[section]" line
    std::optional<std::size_t> key;     // index of the key's line within the section
    std::size_t lastOfSection = 0;      // the section's last key line, or its header when it has no keys
};

Location locate(QByteArrayView data, const std::vector<Line>& lines, QByteArrayView section, QByteArrayView key) {
    Location where;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const QByteArrayView line = data.sliced(lines[i].begin, lines[i].end - lines[i].begin);
        if (const auto name = sectionName(line)) {
            if (where.section)
                break;
            if (equalsIgnoringAsciiCase(*name, section)) {
                where.section = i;
                where.lastOfSection = i;
            }
            continue;
        }
        if (!where.section)
            continue;
        if (const auto eq = keyEquals(line)) {
            where.lastOfSection = i;
            if (equalsIgnoringAsciiCase(trimmed(line.first(*eq)), key)) {
                where.key = i;
                return where;
            }
        }
    }
    return where;
}

// The line end for lines added to the file: the one its first line uses, CR LF for a new file.
QByteArray lineEndOf(QByteArrayView data) {
    const qsizetype lf = data.indexOf('\n');
    if (lf > 0 && data[lf - 1] == '\r')
        return "\r\n";
    return lf >= 0 ? "\n" : "\r\n";
}

// A settings file holds a few hundred bytes; a larger one is surely not one.
constexpr qint64 kMaxProfileBytes = 1024 * 1024;

FileImage readFile(const QString& path) { return ReadWholeFile(path, kMaxProfileBytes); }

// Names and values that would change the file's structure cannot be stored.
std::optional<QString> unstorable(QByteArrayView section, QByteArrayView key, QByteArrayView value) {
    const auto hasLineBreak = [](QByteArrayView text) {
        return text.contains('\n') || text.contains('\r') || text.contains('\0');
    };
    if (section.isEmpty() || hasLineBreak(section) || section.contains(']'))
        return QStringLiteral("The section name \"%1\" cannot be stored.").arg(QString::fromUtf8(section));
    const QByteArrayView keyText = trimmed(key);
    if (keyText.isEmpty() || hasLineBreak(key) || key.contains('=') || keyText.front() == ';' || keyText.front() == '[')
        return QStringLiteral("The key name \"%1\" cannot be stored.").arg(QString::fromUtf8(key));
    if (hasLineBreak(value))
        return QStringLiteral("The value of \"%1\" holds a line break, which cannot be stored.")
            .arg(QString::fromUtf8(key));
    return std::nullopt;
}

} // namespace

QString ProfileFile::ReadString(const QString& section, const QString& key, const QString& defaultValue) const {
    const FileImage image = readFile(m_path);
    if (image.status != ReadStatus::Ok)
        return defaultValue;
    const QByteArray& data = image.bytes;
    const std::vector<Line> lines = splitLines(data);
    const Location where = locate(data, lines, trimmed(section.toUtf8()), trimmed(key.toUtf8()));
    if (!where.key)
        return defaultValue;
    const Line& line = lines[*where.key];
    const QByteArrayView text = QByteArrayView(data).sliced(line.begin, line.end - line.begin);
    return QString::fromUtf8(trimmed(text.sliced(*keyEquals(text) + 1)));
}

int ProfileFile::ReadInteger(const QString& section, const QString& key, int defaultValue) const {
    return ParseProfileInteger(ReadString(section, key, QString()), defaultValue);
}

bool ProfileFile::ReadBool(const QString& section, const QString& key, bool defaultValue) const {
    return ReadInteger(section, key, defaultValue ? 1 : 0) != 0;
}

std::optional<FileError> ProfileFile::WriteString(const QString& section, const QString& key, const QString& value) {
    const QByteArray sectionBytes = section.toUtf8();
    const QByteArray keyBytes = key.toUtf8();
    const QByteArray valueBytes = value.toUtf8();
    if (const auto reason = unstorable(trimmed(sectionBytes), keyBytes, valueBytes))
        return FileError{m_path, *reason};

    // A file that exists but cannot be read must not be replaced by one holding only this key.
    const FileImage image = readFile(m_path);
    if (image.status == ReadStatus::CannotOpen || image.status == ReadStatus::Incomplete)
        return FileError{m_path, image.reason};
    const QByteArray& data = image.bytes;

    const std::vector<Line> lines = splitLines(data);
    const Location where = locate(data, lines, trimmed(sectionBytes), trimmed(keyBytes));
    const QByteArray eol = lineEndOf(data);
    const QByteArray keyLine = trimmed(keyBytes).toByteArray() + '=' + valueBytes;
    QByteArray result;
    if (where.key) {
        // Only the value changes; the key's spelling and the blanks around "=" stay as they were.
        const Line& line = lines[*where.key];
        const QByteArrayView text = QByteArrayView(data).sliced(line.begin, line.end - line.begin);
        qsizetype valueStart = line.begin + *keyEquals(text) + 1;
        while (valueStart < line.end && isBlank(data[valueStart]))
            ++valueStart;
        result = data.first(valueStart) + valueBytes + data.sliced(line.end);
    } else if (where.section) {
        const Line& after = lines[where.lastOfSection];
        const bool endsWithoutLineEnd = after.next == data.size() && !data.endsWith('\n');
        result = data.first(after.next) + (endsWithoutLineEnd ? eol : QByteArray()) + keyLine + eol +
                 data.sliced(after.next);
    } else {
        result = data;
        if (!result.isEmpty() && !result.endsWith('\n'))
            result += eol;
        result += '[' + trimmed(sectionBytes).toByteArray() + ']' + eol + keyLine + eol;
    }
    return WriteFileAtomically(m_path, result);
}

std::optional<FileError> ProfileFile::WriteInteger(const QString& section, const QString& key, int value) {
    return WriteString(section, key, QString::number(value));
}

std::optional<FileError> ProfileFile::WriteBool(const QString& section, const QString& key, bool value) {
    return WriteString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

int ParseProfileInteger(const QString& text, int defaultValue) {
    const QByteArray bytes = text.toLatin1();
    const QByteArrayView digits = trimmed(bytes);
    const bool hex = digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X');
    const int base = hex ? 16 : 10;
    QByteArrayView rest = hex ? digits.sliced(2) : digits;
    const bool negative = !hex && rest.startsWith('-');
    if (negative)
        rest = rest.sliced(1);
    if (rest.isEmpty())
        return defaultValue;

    // Accumulated as a negative number, whose range includes the int minimum.
    long long value = 0;
    for (const char c : rest) {
        int digit = 0;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (hex && asciiUpper(c) >= 'A' && asciiUpper(c) <= 'F')
            digit = asciiUpper(c) - 'A' + 10;
        else
            return defaultValue;
        value = value * base - digit;
        if (value < std::numeric_limits<int>::min())
            return defaultValue; // too large for an int: not a number the settings can hold
    }
    if (!negative) {
        if (-value > std::numeric_limits<int>::max())
            return defaultValue;
        return static_cast<int>(-value);
    }
    return static_cast<int>(value);
}

bool IsLittleFormName(const QString& value) {
    QString upper = value;
    for (QChar& c : upper) {
        if (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
            c = QChar(c.unicode() - 'a' + 'A');
    }
    return upper != QLatin1String("ZELVO");
}

} // namespace zelvo::core
