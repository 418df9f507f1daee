// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/password_source.h"

#include <cstdio>

namespace zelvo::cli {

QByteArray WithoutLineEnd(QByteArray line) {
    if (line.endsWith('\n'))
        line.chop(1);
    if (line.endsWith('\r'))
        line.chop(1);
    return line;
}

std::optional<QByteArray> PasswordSource::nextStdinLine() {
    // Byte by byte, so that every byte of the line is kept, a NUL as well.
    QByteArray line;
    int c = 0;
    while ((c = std::getc(stdin)) != EOF) {
        line.append(static_cast<char>(c));
        if (c == '\n')
            break;
    }
    if (line.isEmpty())
        return std::nullopt;
    return WithoutLineEnd(line);
}

} // namespace zelvo::cli
