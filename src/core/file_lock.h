// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

namespace zelvo::core {

// An advisory lock on a lock file (flock; LockFileEx on Windows): held until this object is destroyed or released, and
// given up by the system when the process ends in any way, so a lock file left by a crash never blocks anyone. The
// holder writes "<process id> <program name>" into the file, so that whoever finds the lock taken can say
// who holds it. The holder removes the file when it lets go; a taker checks after locking that the name
// still leads to the file it locked, so a file removed in between is never held by two.
class FileLock {
public:
    enum class State {
        Unlocked,    // nothing tried yet, or released
        Held,        // this object holds the lock
        Busy,        // another process (or another FileLock of this one) holds it: owner() names it
        Unavailable, // the lock file cannot be made or opened (a read-only folder, another user's file)
    };

    FileLock() = default;
    ~FileLock();
    FileLock(FileLock&& other) noexcept;
    FileLock& operator=(FileLock&& other) noexcept;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    // Tries to take the lock on `lockPath` for up to `waitMs` milliseconds (0: once). `program` is the
    // name written for others to read.
    static FileLock take(const QString& lockPath, const QString& program, int waitMs = 0);

    State state() const { return m_state; }
    bool held() const { return m_state == State::Held; }
    const QString& path() const { return m_path; }
    // Busy: who holds it, as "zelvo (process 1234)" ("another program" when the file does not say).
    const QString& owner() const { return m_owner; }
    // The holder's process id and program name as its lock file says (Busy); 0 and empty when it does not.
    qint64 ownerPid() const { return m_ownerPid; }
    const QString& ownerProgram() const { return m_ownerProgram; }
    // Unavailable: why.
    const QString& reason() const { return m_reason; }

    // Lets the lock go (the lock file is removed). Nothing when not held.
    void release();

private:
    State m_state = State::Unlocked;
    QString m_path;
    QString m_owner;
    qint64 m_ownerPid = 0;
    QString m_ownerProgram;
    QString m_reason;
    qintptr m_handle = -1; // the lock file's descriptor (a HANDLE on Windows); -1 when none
};

// The advisory lock file of a notebook: in the user's runtime folder (UserRuntimeDir), this machine's
// alone, named after the notebook's key (NotebookKey: every name of one notebook shares one lock). Never
// beside the notebook, where a sync tool would carry it to another machine. Empty without a runtime
// folder (the lock is then unavailable).
QString NotebookLockPath(const QString& notebookPath);

// Removes the lock files that older versions kept beside the notebook (".Zelvo.zlv.lock" for
// "Zelvo.zlv") and the conflict copies sync tools made of them, but only those it can prove are Zelvo's:
// this user's, held by no live program, holding "<process id> zelvo" or "<process id> zelvo-cli".
void RemoveOldLockFiles(const QString& notebookPath);

// Takes a notebook's lock (see FileLock::take); once held, the old lock files beside it are removed.
FileLock LockNotebook(const QString& notebookPath, const QString& program, int waitMs = 0);

} // namespace zelvo::core
