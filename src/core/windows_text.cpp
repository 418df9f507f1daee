// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/windows_text.h"

#include <QDir>
#include <QFileInfo>

namespace zelvo::core {

QString WindowsErrorText(DWORD error) {
    wchar_t* text = nullptr;
    const DWORD length =
        ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                         nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    QString words = length > 0 ? QString::fromWCharArray(text, int(length)).trimmed()
                               : QStringLiteral("Windows error %1.").arg(error);
    ::LocalFree(text);
    return words;
}

std::wstring WindowsPath(const QString& path) {
    return QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath()).toStdWString();
}

} // namespace zelvo::core
