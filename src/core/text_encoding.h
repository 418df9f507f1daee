#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

namespace zelvo::core {

// Folder names and texts are held in memory as the bytes the notebook file stores: UTF-8 with CR LF
// line ends. These convert between those bytes and the text shown in the window ("\n" line ends).

// Bytes read from a notebook file, made valid UTF-8: bytes that are not valid UTF-8 are taken as
// Windows-1252, so notebooks written by older programs keep their accented letters.
QByteArray NormalizeStoredBytes(QByteArrayView bytes);
// Stored bytes (valid UTF-8, CR LF) as display text ("\n").
QString StoredToDisplay(QByteArrayView bytes);
// Display text as stored bytes: "\n" (and U+2029, U+2028) become CR LF.
QByteArray DisplayToStored(QStringView text);
// A folder name (one line) as display text and back; no line-end conversion.
QString NameToDisplay(QByteArrayView bytes);
QByteArray NameToStored(QStringView name);

// Offsets: a position in the display text and the matching byte offset in its stored bytes.
qsizetype DisplayToStoredOffset(QStringView text, qsizetype position);
qsizetype StoredToDisplayOffset(QByteArrayView bytes, qsizetype offset);

} // namespace zelvo::core
