// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/file_watcher.h"

#include <QFileInfo>

namespace zelvo::platform {

namespace {
// Long enough to see a writer's write, sync and rename as one change; short enough to feel immediate.
constexpr int kSettleMs = 200;
} // namespace

FileWatcher::FileWatcher(QObject* parent) : QObject(parent) {
    m_settle.setSingleShot(true);
    m_settle.setInterval(kSettleMs);
    const auto touched = [this] {
        rearm();
        m_settle.start();
    };
    connect(&m_watcher, &QFileSystemWatcher::fileChanged, this, touched);
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this, touched);
    connect(&m_settle, &QTimer::timeout, this, [this] {
        rearm();
        Q_EMIT changed();
    });
}

void FileWatcher::watch(const QString& path) {
    m_settle.stop();
    if (const QStringList watched = m_watcher.files() + m_watcher.directories(); !watched.isEmpty())
        m_watcher.removePaths(watched);
    m_path = path.isEmpty() ? QString() : QFileInfo(path).absoluteFilePath();
    rearm();
}

void FileWatcher::rearm() {
    if (m_path.isEmpty())
        return;
    // A file replaced by a rename is a new file: the watch on the old one has ended.
    if (!m_watcher.files().contains(m_path) && QFileInfo::exists(m_path))
        m_watcher.addPath(m_path);
    // A file that is a symbolic link: its target's folder too, where the link's target is replaced and where
    // sync tools put their copies of it.
    QStringList folders{QFileInfo(m_path).absolutePath()};
    if (const QString target = QFileInfo(m_path).canonicalFilePath(); !target.isEmpty())
        folders << QFileInfo(target).absolutePath();
    for (const QString& folder : folders)
        if (!m_watcher.directories().contains(folder) && QFileInfo(folder).isDir())
            m_watcher.addPath(folder);
}

} // namespace zelvo::platform
