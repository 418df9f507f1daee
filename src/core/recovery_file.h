// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/notebook_file.h"
#include "core/notebook_format.h"
#include "core/secret_bytes.h"

#include <QDateTime>
#include <QString>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace zelvo::core {

// The recovery file of a notebook: the notes not yet saved, written as the notebook would be (the same
// format and password; plain without one) to "recovery.zlv" in the notebook's private folder
// (NotebookDataDir), never beside the notebook. Empty when that folder cannot be made.
QString RecoveryFilePath(const QString& notebookPath);

// The unsaved notes of the window as they are at one moment, taken cheaply on the window's thread: the
// folders share their texts with the window's, and the folder being edited comes as the text area's text,
// converted to the stored form on the writer's thread.
struct RecoverySnapshot {
    QString notebookPath;
    Folders folders;
    int current = -1;                   // the folder the text area shows
    std::optional<QString> currentText; // its text as the text area holds it, when edited since stored
    SecretBytes password;
    NotebookFormat::Kind format = NotebookFormat::Kind::Legacy;
};

// Writes recovery files on a thread of its own, one job after the other in the order given, so that a
// removal given after a write is never undone by it. The format objects are kept from one write to the
// next: a strong one derives its key once for a password. Gone, it finishes the jobs given first.
class RecoveryWriter {
public:
    // Why a write failed, or nothing; called on the writer's thread.
    using Done = std::function<void(std::optional<QString> problem)>;

    RecoveryWriter();
    ~RecoveryWriter();
    RecoveryWriter(const RecoveryWriter&) = delete;
    RecoveryWriter& operator=(const RecoveryWriter&) = delete;

    void write(RecoverySnapshot snapshot, Done done);
    // Removes the recovery file of the notebook.
    void remove(const QString& notebookPath);
    // Waits until the jobs given so far are done.
    void wait();

private:
    void run();
    void post(std::function<void()> job);
    std::optional<QString> writeNow(RecoverySnapshot& snapshot);

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<std::function<void()>> m_jobs;
    bool m_running = false; // a job is being done
    bool m_stop = false;
    std::map<NotebookFormat::Kind, std::unique_ptr<NotebookFormat>> m_formats; // the writer's thread only
    std::thread m_thread;
};

// Files that hold notes a window did not save to the notebook at `notebookPath`, newest first: its
// recovery file, and the files "NAME.unsaved-..." newer than the notebook's last save that the end of a
// session left beside the notebook or in its private folder when the save failed. The recovery file is
// there whatever its time: every save removes it, so it is left only by a run that ended without saving,
// and another program (a sync tool) may have written the notebook after that run.
QStringList UnsavedNotesFiles(const QString& notebookPath);

// Whether the notebook was written after `file`, a file of its unsaved notes: those notes then grew from
// an older notebook than the one on disk, which cannot serve as their ancestor (what it gained since
// would count as deleted by them).
bool NotebookWrittenSince(const QString& notebookPath, const QString& file);

// Puts such a file aside, dated, in the notebook's private folder ("unsaved-<date and time>.zlv"), where
// it is no longer offered and zelvo-cli can still read it. Its new path, or nothing when it cannot be moved.
std::optional<QString> PutAside(const QString& notebookPath, const QString& file);

} // namespace zelvo::core
