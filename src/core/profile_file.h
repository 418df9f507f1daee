// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/file_error.h"

#include <QString>
#include <optional>

namespace zelvo::core {

// A private-profile (INI) file with the Windows rules: section and key names are compared without
// regard to ASCII case, values are trimmed, every other key, section, comment and line is kept, and
// each write is its own atomic read-modify-write that can fail alone. The file is not held open.
class ProfileFile {
public:
    explicit ProfileFile(QString path) : m_path(std::move(path)) {}

    const QString& path() const { return m_path; }

    // The value, or `defaultValue` when the file, the section or the key is missing.
    QString ReadString(const QString& section, const QString& key, const QString& defaultValue) const;
    // Decimal, or hexadecimal when longer than two characters and starting with "0x"/"0X";
    // a text that is not a number gives the default.
    int ReadInteger(const QString& section, const QString& key, int defaultValue) const;
    // An integer with 1 or 0 as its default; any value other than 0 is true.
    bool ReadBool(const QString& section, const QString& key, bool defaultValue) const;

    std::optional<FileError> WriteString(const QString& section, const QString& key, const QString& value);
    std::optional<FileError> WriteInteger(const QString& section, const QString& key, int value);
    std::optional<FileError> WriteBool(const QString& section, const QString& key, bool value);

private:
    QString m_path;
};

// The integer rule of ReadInteger on a value text.
int ParseProfileInteger(const QString& text, int defaultValue);

// "Active zelvo form": only "Zelvo" in any ASCII letter case means the full window.
bool IsLittleFormName(const QString& value);

} // namespace zelvo::core
