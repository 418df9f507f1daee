// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/file_error.h"
#include "core/profile_file.h"

#include <QString>
#include <optional>

namespace zelvo::core {

// What the settings file "Zelvo.ini" keeps from one run to the next: its keys, their defaults and the
// order they are written in. The window captures these values from itself and applies them; it does
// not touch the file.
struct Settings {
    // The values a missing key falls back to that depend on the screen and on what the program holds.
    struct Defaults {
        QString dataFileName;
        int bigTop = 0; // the full window centred on the screen
        int bigLeft = 0;
        int littleTop = 0; // the compact window in the screen's corner beside the panel
        int littleLeft = 0;
        int littleWidth = 0;
        int littleHeight = 0;
    };

    QString dataFileName;
    bool isLittle = false;
    bool showAtStartup = true;
    int bigTop = 0;
    int bigLeft = 0;
    bool bigOnTop = false;
    int littleTop = 0;
    int littleLeft = 0;
    int littleWidth = 0;
    int littleHeight = 0;
    bool littleOnTop = true;
    // Seconds without input after which a password notebook locks itself (0: never). Set by the user in
    // the file; the program only reads it, so save() leaves the user's value as it is.
    int lockAfterSeconds = 0;
    static constexpr int kMaxLockAfterSeconds = 24 * 24 * 3600; // longer waits would overflow a timer's milliseconds
    // How much the earlier versions of the notebook may take together, in MiB (0: none are kept). Read only,
    // like lockAfterSeconds.
    int versionsSizeMiB = kDefaultVersionsSizeMiB;
    static constexpr int kDefaultVersionsSizeMiB = 200;
    static constexpr int kMaxVersionsSizeMiB = 1 << 20; // 1 TiB
    qint64 versionsLimitBytes() const { return qint64(versionsSizeMiB) << 20; }

    // Every key of the file, each with its default when the file, its section or the key is missing.
    static Settings load(const ProfileFile& file, const Defaults& defaults);
    // Writes the eleven keys in their order, each by a write of its own; the first that fails stops the
    // rest (the keys before it stay written) and is returned.
    std::optional<FileError> save(ProfileFile& file) const;

    bool operator==(const Settings&) const = default;
};

} // namespace zelvo::core
