// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/notebook_file.h"

#include <QByteArray>
#include <string>

namespace zelvo::test {

// A notebook written as "name=text name=text ...", "_" standing for a space in a name, for short tables.
inline core::Folders N(const char* written) {
    core::Folders folders;
    for (const QByteArray& item : QByteArray(written).split(' ')) {
        if (item.isEmpty())
            continue;
        const qsizetype eq = item.indexOf('=');
        folders.push_back({item.left(eq).replace('_', ' '), item.mid(eq + 1)});
    }
    return folders;
}

// The folders as N() writes them.
inline std::string Show(const core::Folders& folders) {
    std::string out;
    for (const core::Folder& f : folders)
        out +=
            (out.empty() ? "" : " ") + QByteArray(f.name).replace(' ', '_').toStdString() + "=" + f.text.toStdString();
    return out;
}

} // namespace zelvo::test
