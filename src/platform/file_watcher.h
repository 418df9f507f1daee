// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QFileSystemWatcher>
#include <QObject>
#include <QString>
#include <QTimer>

namespace zelvo::platform {

// Watches one file for changes by other programs, also when they replace it by renaming a new file
// over it (as atomic saves and sync tools do) or delete it and write it anew: the folder is watched as
// well, and the file again whenever it is there. changed() comes once a burst of changes has settled.
class FileWatcher : public QObject {
    Q_OBJECT
public:
    explicit FileWatcher(QObject* parent = nullptr);

    // Watches `path` from now on (empty: nothing).
    void watch(const QString& path);
    const QString& path() const { return m_path; }

Q_SIGNALS:
    void changed();

private:
    void rearm();

    QFileSystemWatcher m_watcher;
    QTimer m_settle;
    QString m_path;
};

} // namespace zelvo::platform
