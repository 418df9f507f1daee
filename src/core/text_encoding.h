// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

namespace zelvo::core {

// Folder names and texts are held in memory as the bytes the notebook file stores: UTF-8 with CR LF
// line ends. These convert between those bytes and the text shown in the window ("\n" line ends).

// Strict UTF-8 (no overlong forms, no surrogates, nothing beyond U+10FFFF).
bool IsValidUtf8(QByteArrayView bytes);
// Windows-1252 bytes as UTF-8 (the five bytes 1252 leaves undefined become the C1 controls).
QByteArray Cp1252ToUtf8(QByteArrayView bytes);
// Whether every byte is a character Windows-1252 defines (none of 0x81, 0x8D, 0x8F, 0x90, 0x9D).
bool IsDefinedCp1252(QByteArrayView bytes);

// How a folder read from a notebook file is encoded. A folder is judged as a whole, name and text
// together: valid UTF-8 in both is UTF-8; anything else is Windows-1252 (Cp1252ToUtf8 makes it UTF-8),
// so notebooks written by older programs keep their accented letters.
enum class StoredEncoding { Utf8, Cp1252 };
StoredEncoding StoredFolderEncoding(QByteArrayView name, QByteArrayView text);
// Stored bytes (valid UTF-8, CR LF) as display text: CR LF and a lone CR become "\n".
QString StoredToDisplay(QByteArrayView bytes);
// Display text as stored bytes: "\n", "\r\n", a lone "\r", U+2028 and U+2029 become CR LF.
QByteArray DisplayToStored(QStringView text);
// A folder name (one line) as display text and back; no line-end conversion.
QString NameToDisplay(QByteArrayView bytes);
QByteArray NameToStored(QStringView name);

// Offsets: a position in the display text of stored bytes (UTF-16 units, as StoredToDisplay converts
// them; the bytes valid UTF-8) and the matching byte offset in the bytes, both found in the bytes
// without converting them. A CR LF is one unit but two bytes. Out-of-range arguments are clamped to
// the text; a position between the halves of a surrogate pair maps to the character's end.
qsizetype DisplayToStoredOffset(QByteArrayView bytes, qsizetype position);
qsizetype StoredToDisplayOffset(QByteArrayView bytes, qsizetype offset);

} // namespace zelvo::core
