#pragma once

#include <QString>

namespace zelvo::core {

// A failed file operation as a value: the file it concerns and why it failed.
struct FileError {
    QString path;
    QString reason;

    // "Cannot save <path>: <reason>"-style text for a message box.
    QString message(const QString& action) const { return action + QLatin1Char(' ') + path + QStringLiteral(":\n") + reason; }
};

} // namespace zelvo::core
