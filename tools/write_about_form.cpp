// SPDX-License-Identifier: GPL-3.0-or-later
// Writes the About box's stored form data: its sound component AboutWave, which carries the whole wave
// file as "Data". Run at build time: write_about_form <sound.wav> <about.form>
#include "components/stored_form.h"
#include "components/wave_file.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSaveFile>
#include <cstdio>

using namespace zelvo::components;

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3) {
        std::fprintf(stderr, "usage: write_about_form <sound.wav> <about.form>\n");
        return 2;
    }
    try {
        TWaveFile wave(nullptr);
        wave.SetName(QStringLiteral("AboutWave"));
        wave.SetWaveLoop(TWaveFile::wlNoLoop);
        wave.SetWavePause(TWaveFile::wpAsync);
        // As at design time: naming the file keeps "zelvo.wav" as the name and takes in its bytes.
        if (!QFileInfo(args[1]).isFile())
            throw EFOpenError(QStringLiteral("Cannot open file %1").arg(args[1]));
        wave.SetWaveName(args[1]);
        QSaveFile out(args[2]);
        if (!out.open(QIODevice::WriteOnly))
            throw EWriteError(QStringLiteral("Cannot create file %1: %2").arg(args[2], out.errorString()));
        TWriter writer(out);
        writer.WriteComponent(wave);
        writer.Finish();
        if (!out.commit())
            throw EWriteError(QStringLiteral("Cannot write file %1: %2").arg(args[2], out.errorString()));
    } catch (const EStreamError& error) {
        std::fprintf(stderr, "write_about_form: %s\n", error.what());
        return 1;
    }
    return 0;
}
