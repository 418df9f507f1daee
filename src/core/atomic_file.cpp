// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/atomic_file.h"

#include <QList>

#include <algorithm>

namespace zelvo::core {

namespace {

constexpr QByteArrayView kTempMark(".tmp-");
constexpr qsizetype kBootDigits = 12;
// The longest part after the target's name: "." before it, the mark, the boot, three 64-bit numbers in
// hex and the random part, each after a "-" but the first.
constexpr qsizetype kOwnerPartMax = 1 + kTempMark.size() + kBootDigits + 3 * (1 + 16) + 1 + kTempRandomLength;

// The target's name as it starts a temporary name: cut to leave room for the rest, never inside a
// UTF-8 sequence.
QByteArrayView namePart(QByteArrayView fileName) {
    qsizetype length = std::min(fileName.size(), kMaxFileNameBytes - kOwnerPartMax);
    while (length > 0 && length < fileName.size() && (static_cast<unsigned char>(fileName[length]) & 0xC0) == 0x80)
        --length;
    return fileName.first(length);
}

QByteArray tempPrefix(QByteArrayView fileName) {
    return '.' + namePart(fileName).toByteArray() + kTempMark.toByteArray();
}

std::optional<quint64> parseHex(QByteArrayView digits) {
    if (digits.isEmpty() || digits.size() > 16)
        return std::nullopt;
    quint64 value = 0;
    for (const char c : digits) {
        if (c >= '0' && c <= '9')
            value = value * 16 + quint64(c - '0');
        else if (c >= 'a' && c <= 'f')
            value = value * 16 + quint64(c - 'a' + 10);
        else
            return std::nullopt;
    }
    return value;
}

bool isRandomPart(QByteArrayView part) {
    return part.size() == kTempRandomLength && std::all_of(part.begin(), part.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
           });
}

} // namespace

QString MebibytesText(qint64 bytes) {
    constexpr qint64 kMiB = 1024 * 1024;
    return bytes % kMiB == 0 ? QString::number(bytes / kMiB) : QString::number(double(bytes) / kMiB, 'f', 1);
}

FileImage ReadWholeFile(const QString& path, qint64 maxBytes) {
    FileImage image;
    FileReader file(path, maxBytes);
    // Sized by the file's length; a file that grows meanwhile is still read to its end, or to the limit.
    if (file.status() == ReadStatus::Ok)
        image.bytes.resize(static_cast<qsizetype>(std::min<qint64>(file.size(), maxBytes)) + 1);
    qsizetype filled = 0;
    while (file.status() == ReadStatus::Ok) {
        if (filled == image.bytes.size())
            image.bytes.resize(filled + std::max<qsizetype>(filled / 2, 64 * 1024));
        const qsizetype n = file.read(image.bytes.data() + filled, image.bytes.size() - filled);
        if (n <= 0 && file.status() == ReadStatus::Ok)
            break;
        filled += std::max<qsizetype>(n, 0);
    }
    image.bytes.truncate(filled);
    image.status = file.status();
    image.reason = file.reason();
    return image;
}

std::optional<FileError> WriteFileAtomically(const QString& path, const QByteArray& data) {
    return WriteFileAtomically(path, [&](const PieceSink& write) { return write(data); });
}

QString TooLargeText(qint64 size, qint64 maxBytes) {
    return QStringLiteral("It is %1 MiB large; Zelvo reads files of up to %2 MiB.")
        .arg(MebibytesText(size), MebibytesText(maxBytes));
}

QByteArray TempFileStem(QByteArrayView fileName, const TempFileOwner& owner) {
    return tempPrefix(fileName) + owner.boot.left(kBootDigits) + '-' + QByteArray::number(owner.pidNamespace, 16) +
           '-' + QByteArray::number(owner.pid, 16) + '-' + QByteArray::number(owner.startTime, 16) + '-';
}

std::optional<TempFileOwner> TempFileOwnerOf(QByteArrayView fileName, QByteArrayView name) {
    const QByteArray prefix = tempPrefix(fileName);
    if (!name.startsWith(prefix))
        return std::nullopt;
    const QList<QByteArray> parts = name.sliced(prefix.size()).toByteArray().split('-');
    if (parts.size() != 5 || parts[0].size() != kBootDigits || !parseHex(parts[0].first(8)) ||
        !parseHex(parts[0].sliced(8)) || !isRandomPart(parts[4]))
        return std::nullopt;
    const auto ns = parseHex(parts[1]);
    const auto pid = parseHex(parts[2]);
    const auto start = parseHex(parts[3]);
    if (!ns || !pid || !start || *pid == 0)
        return std::nullopt;
    return TempFileOwner{parts[0], *ns, *pid, *start};
}

} // namespace zelvo::core
