// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace zelvo::cli {

// Where zelvo-cli takes passwords from: standard input, one a line (a trailing CR LF or LF removed),
// or the terminal, asked without echo. Passwords never come from the command line.
class PasswordSource {
public:
    explicit PasswordSource(bool fromStdin) : m_fromStdin(fromStdin) {}

    bool fromStdin() const { return m_fromStdin; }
    // The next line of standard input, every byte of it; nullopt when it has ended.
    std::optional<QByteArray> nextStdinLine();
    // Asks on the terminal without echo; nullopt when there is no terminal or it was closed.
    static std::optional<QByteArray> askTerminal(const QString& prompt);

private:
    bool m_fromStdin;
};

// A line without its trailing LF or CR LF.
QByteArray WithoutLineEnd(QByteArray line);

// Standard input and output as bytes (Windows would turn "\n" into "\r\n" and end input at byte 26);
// called once before either is used.
void PrepareStandardStreams();

} // namespace zelvo::cli
