// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/recovery_file.h"

#include "core/private_data.h"
#include "core/text_encoding.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>

namespace zelvo::core {

QString RecoveryFilePath(const QString& notebookPath) {
    const QString dir = NotebookDataDir(notebookPath);
    return dir.isEmpty() ? QString() : QDir(dir).filePath(QStringLiteral("recovery.zlv"));
}

RecoveryWriter::RecoveryWriter() : m_thread([this] { run(); }) {}

RecoveryWriter::~RecoveryWriter() {
    {
        const std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_one();
    m_thread.join();
}

void RecoveryWriter::post(std::function<void()> job) {
    {
        const std::lock_guard lock(m_mutex);
        m_jobs.push_back(std::move(job));
    }
    m_wake.notify_one();
}

void RecoveryWriter::write(RecoverySnapshot snapshot, Done done) {
    // The snapshot goes into the job by a shared pointer: std::function needs a copyable job.
    auto shared = std::make_shared<RecoverySnapshot>(std::move(snapshot));
    post([this, shared, done = std::move(done)]() mutable {
        std::optional<QString> problem = writeNow(*shared);
        shared.reset(); // the texts and the password go before the window hears of it
        if (done)
            done(std::move(problem));
    });
}

void RecoveryWriter::remove(const QString& notebookPath) {
    post([notebookPath] {
        const QString path = RecoveryFilePath(notebookPath);
        if (!path.isEmpty())
            QFile::remove(path);
    });
}

void RecoveryWriter::wait() {
    std::unique_lock lock(m_mutex);
    m_idle.wait(lock, [this] { return m_jobs.empty() && !m_running; });
}

void RecoveryWriter::run() {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stop || !m_jobs.empty(); });
            if (m_jobs.empty()) // stopping, and everything given is done
                return;
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
            m_running = true;
        }
        job();
        {
            const std::lock_guard lock(m_mutex);
            m_running = false;
        }
        m_idle.notify_all();
    }
}

std::optional<QString> RecoveryWriter::writeNow(RecoverySnapshot& snapshot) {
    const QString path = RecoveryFilePath(snapshot.notebookPath);
    if (path.isEmpty())
        return QStringLiteral("the private folder of the notebook cannot be made");
    if (snapshot.currentText && snapshot.current >= 0 && size_t(snapshot.current) < snapshot.folders.size())
        snapshot.folders[size_t(snapshot.current)].text = DisplayToStored(*snapshot.currentText);
    std::unique_ptr<NotebookFormat>& format = m_formats[snapshot.format];
    if (!format)
        format = MakeFormat(snapshot.format);
    // No save counter: the recovery file is never the notebook, and is never taken for one of its saves.
    if (const std::optional<FileError> error = format->write(path, snapshot.folders, snapshot.password.view(), 0, {}))
        return error->reason;
    return std::nullopt;
}

namespace {

qint64 modifiedMs(const QString& path) {
    const QFileInfo info(path);
    return info.exists() ? info.lastModified().toMSecsSinceEpoch() : -1;
}

} // namespace

QStringList UnsavedNotesFiles(const QString& notebookPath) {
    const QFileInfo notebook(notebookPath);
    const qint64 saved = modifiedMs(notebookPath);
    QStringList found;
    if (const QString recovery = RecoveryFilePath(notebookPath); !recovery.isEmpty())
        found << recovery;
    QStringList dirs{notebook.absolutePath()};
    if (const QString data = NotebookDataDir(notebookPath); !data.isEmpty())
        dirs << data;
    for (const QString& dir : dirs)
        for (const QString& name :
             QDir(dir).entryList({notebook.fileName() + QStringLiteral(".unsaved-*")}, QDir::Files | QDir::Hidden))
            found << QDir(dir).filePath(name);
    const QString recovery = RecoveryFilePath(notebookPath);
    found.removeIf([&](const QString& file) {
        const QFileInfo info(file);
        return !info.isFile() || info.isSymLink() || (file != recovery && modifiedMs(file) <= saved);
    });
    std::sort(found.begin(), found.end(),
              [](const QString& a, const QString& b) { return modifiedMs(a) > modifiedMs(b); });
    return found;
}

bool NotebookWrittenSince(const QString& notebookPath, const QString& file) {
    return modifiedMs(notebookPath) > modifiedMs(file);
}

std::optional<QString> PutAside(const QString& notebookPath, const QString& file) {
    const QString dir = NotebookDataDir(notebookPath);
    if (dir.isEmpty())
        return std::nullopt;
    const QString stem = QDir(dir).filePath(QStringLiteral("unsaved-") +
                                            QFileInfo(file).lastModified().toString(QStringLiteral("yyyyMMdd-HHmmss")));
    QString aside = stem + QStringLiteral(".zlv");
    for (int i = 2; QFileInfo::exists(aside); ++i)
        aside = stem + QStringLiteral("-%1.zlv").arg(i);
    if (!QFile::rename(file, aside))
        return std::nullopt;
    QFile::setPermissions(aside, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return aside;
}

} // namespace zelvo::core
