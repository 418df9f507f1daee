// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/plugin_sound_output.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPluginLoader>
#include <QtDebug>
#include <utility>

namespace zelvo::platform {

QStringList PluginSoundOutput::DefaultFolders() {
    const QString program = QCoreApplication::applicationDirPath();
    return {program, QDir::cleanPath(program + QLatin1Char('/') + QStringLiteral(ZELVO_SOUND_PLUGIN_DIR))};
}

PluginSoundOutput::PluginSoundOutput(QStringList folders) : m_folders(std::move(folders)) {}

// The output is made by the plugin's code, so it goes before the plugin could; the plugin itself stays
// loaded until the program ends.
PluginSoundOutput::~PluginSoundOutput() = default;

bool PluginSoundOutput::PlaySound(std::shared_ptr<const QByteArray> wave, SoundFlags flags) {
    SoundOutput* const sound = output();
    return sound && sound->PlaySound(std::move(wave), flags);
}

SoundOutput* PluginSoundOutput::output() {
    if (m_output || std::exchange(m_tried, true))
        return m_output.get();
    QStringList errors;
    for (const QString& folder : m_folders) {
        const QString path = QDir(folder).filePath(QLatin1String(kFileName));
        if (!QFileInfo::exists(path))
            continue;
        QPluginLoader loader(path);
        if (auto* factory = qobject_cast<SoundOutputFactory*>(loader.instance())) {
            m_output = factory->CreateSoundOutput();
            return m_output.get();
        }
        errors << loader.errorString();
    }
    qWarning().noquote() << "No sound can be played: the sound plugin" << kFileName
                         << (errors.isEmpty() ? QStringLiteral("is not in %1").arg(m_folders.join(QStringLiteral(", ")))
                                              : errors.join(QStringLiteral("; ")));
    return nullptr;
}

} // namespace zelvo::platform
