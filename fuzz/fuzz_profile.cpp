// SPDX-License-Identifier: GPL-3.0-or-later
// The settings (INI) reader and its read-modify-write on any file contents.
#include "core/profile_file.h"

#include <QDir>
#include <QFile>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <unistd.h>

using namespace zelvo::core;

namespace {
const QString& scratchPath() {
    // Every write is synced; on a memory file system that costs nothing.
    static const QString dir =
        QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm") : QDir::tempPath();
    static const QString path = dir + QStringLiteral("/zelvo-fuzz-profile-%1.ini").arg(::getpid());
    return path;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    {
        QFile f(scratchPath());
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        f.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    ProfileFile profile(scratchPath());
    static const QString sections[] = {QStringLiteral("Zelvo for Windows"), QStringLiteral("zelvo"),
                                       QStringLiteral("Little Zelvo"), QString()};
    static const QString keys[] = {QStringLiteral("Data file"), QStringLiteral("top"), QStringLiteral("Size X"),
                                   QStringLiteral("AlwaysOnTop"), QString()};
    for (const QString& section : sections)
        for (const QString& key : keys) {
            (void)profile.ReadString(section, key, QStringLiteral("default"));
            (void)profile.ReadInteger(section, key, -7);
            (void)profile.ReadBool(section, key, true);
        }
    // A key that is written reads back as written, whatever the file held around it.
    const QString section = sections[size % 3];
    const QString key = keys[(size / 3) % 4];
    const QString value = QStringLiteral("v%1").arg(size);
    if (!profile.WriteString(section, key, value)) {
        if (profile.ReadString(section, key, QString()) != value)
            std::abort();
    }
    return 0;
}
