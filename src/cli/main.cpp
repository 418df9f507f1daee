// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/cli.h"
#include "cli/password_source.h"

#include <QFile>

int main(int argc, char** argv) {
    zelvo::cli::PrepareStandardStreams();
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QFile::decodeName(argv[i]);
    return zelvo::cli::RunCli(arguments);
}
