// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/settings.h"

#include <algorithm>
#include <type_traits>
#include <variant>

namespace zelvo::core {

namespace {

const QString kMainSection = QStringLiteral("Zelvo for Windows");
const QString kBigSection = QStringLiteral("Zelvo");
const QString kLittleSection = QStringLiteral("Little Zelvo");
const QString kDataFile = QStringLiteral("Data file");
const QString kActiveForm = QStringLiteral("Active zelvo form");
const QString kShowAtStartup = QStringLiteral("Show Zelvo at startup");
const QString kTop = QStringLiteral("Top");
const QString kLeft = QStringLiteral("Left");
const QString kSizeX = QStringLiteral("Size X");
const QString kSizeY = QStringLiteral("Size Y");
const QString kOnTop = QStringLiteral("AlwaysOnTop");
const QString kLockAfterSeconds = QStringLiteral("Lock after seconds");
const QString kVersionsSizeMiB = QStringLiteral("Versions size MiB");

} // namespace

Settings Settings::load(const ProfileFile& file, const Defaults& defaults) {
    Settings s;
    s.dataFileName = file.ReadString(kMainSection, kDataFile, defaults.dataFileName);
    s.isLittle = IsLittleFormName(file.ReadString(kMainSection, kActiveForm, kBigSection));
    s.showAtStartup = file.ReadBool(kMainSection, kShowAtStartup, true);
    s.bigTop = file.ReadInteger(kBigSection, kTop, defaults.bigTop);
    s.bigLeft = file.ReadInteger(kBigSection, kLeft, defaults.bigLeft);
    s.bigOnTop = file.ReadBool(kBigSection, kOnTop, false);
    s.littleTop = file.ReadInteger(kLittleSection, kTop, defaults.littleTop);
    s.littleLeft = file.ReadInteger(kLittleSection, kLeft, defaults.littleLeft);
    s.littleWidth = file.ReadInteger(kLittleSection, kSizeX, defaults.littleWidth);
    s.littleHeight = file.ReadInteger(kLittleSection, kSizeY, defaults.littleHeight);
    s.littleOnTop = file.ReadBool(kLittleSection, kOnTop, true);
    s.lockAfterSeconds = std::clamp(file.ReadInteger(kMainSection, kLockAfterSeconds, 0), 0, kMaxLockAfterSeconds);
    s.versionsSizeMiB =
        std::clamp(file.ReadInteger(kMainSection, kVersionsSizeMiB, kDefaultVersionsSizeMiB), 0, kMaxVersionsSizeMiB);
    return s;
}

std::optional<FileError> Settings::save(ProfileFile& file) const {
    const struct {
        const QString& section;
        const QString& key;
        std::variant<QString, int, bool> value;
    } keys[] = {
        {kMainSection, kDataFile, dataFileName},
        {kMainSection, kActiveForm, isLittle ? kLittleSection : kBigSection},
        {kMainSection, kShowAtStartup, showAtStartup},
        {kBigSection, kTop, bigTop},
        {kBigSection, kLeft, bigLeft},
        {kBigSection, kOnTop, bigOnTop},
        {kLittleSection, kTop, littleTop},
        {kLittleSection, kLeft, littleLeft},
        {kLittleSection, kSizeX, littleWidth},
        {kLittleSection, kSizeY, littleHeight},
        {kLittleSection, kOnTop, littleOnTop},
    };
    for (const auto& k : keys) {
        const auto write = [&](const auto& value) {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, bool>)
                return file.WriteBool(k.section, k.key, value);
            else if constexpr (std::is_same_v<T, int>)
                return file.WriteInteger(k.section, k.key, value);
            else
                return file.WriteString(k.section, k.key, value);
        };
        if (auto error = std::visit(write, k.value))
            return error;
    }
    return std::nullopt;
}

} // namespace zelvo::core
