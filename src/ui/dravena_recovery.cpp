// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's recovery file: the unsaved notes written a moment after the typing stops, off the
// window's thread, and offered back at the next start (or open) of the notebook when the program ended
// without saving them.
#include "core/folder_merge.h"
#include "core/recovery_file.h"
#include "ui/contents_edit.h"
#include "ui/dravena.h"
#include "ui/folder_list_model.h"
#include "ui/message_boxes.h"

#include <QDir>
#include <QFileInfo>
#include <QTimer>

namespace zelvo::ui {

namespace {

// How long after the last change the unsaved notes are written.
constexpr int kRecoveryDelayMs = 2000;

} // namespace

void TDravena::markChanged() {
    Changed = true;
    ++m_changes;
    m_recoveryDirty = true;
    if (!m_recoveryTimer) {
        m_recoveryTimer = new QTimer(this);
        m_recoveryTimer->setSingleShot(true);
        m_recoveryTimer->setInterval(kRecoveryDelayMs);
        connect(m_recoveryTimer, &QTimer::timeout, this, &TDravena::writeRecovery);
    }
    m_recoveryTimer->start(); // again from now: the write waits until the typing stops
}

void TDravena::writeRecovery() {
    // A save in flight has the notebook: the recovery file is written when it has landed.
    if (!Changed || !m_recoveryDirty || !m_loaded || m_locked || saving() || !m_notebook.isUnlocked())
        return;
    if (m_recoveryInFlight) {
        m_recoveryAgain = true; // one write at a time: the next one when this one is done
        return;
    }
    core::RecoverySnapshot snapshot;
    snapshot.notebookPath = DataFilePath();
    snapshot.folders = store().toFolders(); // the texts are shared, not copied
    snapshot.current = CurFolder;
    if (CurFolder >= 0 && Contents()->isEdited())
        snapshot.currentText = Contents()->rawText();
    snapshot.password = core::SecretBytes(m_notebook.password());
    snapshot.format = m_notebook.format();
    m_recoveryDirty = false;
    m_recoveryInFlight = true;
    m_recoveryWriter->write(std::move(snapshot), [this](std::optional<QString> problem) {
        QMetaObject::invokeMethod(
            this, [this, problem = std::move(problem)] { recoveryWritten(problem); }, Qt::QueuedConnection);
    });
}

void TDravena::recoveryWritten(const std::optional<QString>& problem) {
    m_recoveryInFlight = false;
    if (problem && !std::exchange(m_recoveryProblemReported, true))
        qWarning("Zelvo: the unsaved notes could not be written to their recovery file: %s", qPrintable(*problem));
    if (problem)
        m_recoveryDirty = true; // tried again after the next change
    if (std::exchange(m_recoveryAgain, false) && m_recoveryDirty)
        writeRecovery();
}

void TDravena::forgetUnsaved(const QString& notebookPath) {
    m_recoveryDirty = false;
    m_recoveryAgain = false;
    if (m_recoveryTimer)
        m_recoveryTimer->stop();
    m_recoveryWriter->remove(notebookPath); // after a write in flight, never before it
}

void TDravena::offerUnsavedNotes() {
    const QString notebook = DataFilePath();
    if (notebook == std::exchange(m_unsavedOfferedFor, notebook) || !m_notebook.isUnlocked())
        return;               // offered once for each notebook opened; an unlock after a lock reads the same one again
    m_recoveryWriter->wait(); // a write of this window's own is no crash's
    for (const QString& file : core::UnsavedNotesFiles(notebook)) {
        offerUnsavedFile(file);
        if (m_lockClosedChecks || m_locked)
            return; // a lock came meanwhile
    }
}

void TDravena::offerUnsavedFile(const QString& file) {
    const bool recovery = file == core::RecoveryFilePath(DataFilePath());
    core::Notebook unsaved;
    const QString why =
        QStringLiteral("Unsaved notes of %1 were kept in %2, which has another password.\nType that password to "
                       "bring them back.")
            .arg(wrappablePath(DataFilePath()), wrappablePath(file));
    const QString what = QStringLiteral("Reading the unsaved notes kept in %1: deriving their key from the password...")
                             .arg(wrappablePath(file));
    // Nothing: a lock dropped the derivation.
    const auto unlock = [&]() -> std::optional<bool> {
        for (bool again = false;; again = true) {
            const std::optional<QByteArray> password = askOtherPassword(why, again);
            if (!password)
                return false;
            if (const std::optional<bool> opened = unlockAside(unsaved, *password, what, AtWork::Input::Held);
                !opened || *opened)
                return opened;
        }
    };
    if (unsaved.open(file)) {
        std::optional<bool> opened = unlockAside(unsaved, m_notebook.password(), what, AtWork::Input::Held);
        if (opened && !*opened)
            opened = unlock();
        if (!opened.value_or(false))
            return; // offered again at the next start (or after the unlock)
    }
    if (unsaved.readStatus() != core::ReadStatus::Ok || unsaved.unreadRest() || unsaved.damagedAtLine())
        return; // never brought back in part; the file stays for zelvo-cli
    StoreCurrentFolder();
    const core::Folders mine = store().toFolders();
    if (unsaved.folders() == mine) {
        if (recovery)
            m_recoveryWriter->remove(DataFilePath()); // nothing in it that the notebook lacks
        return;
    }
    const QString when = QFileInfo(file).lastModified().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    const QString text =
        recovery ? QStringLiteral("Zelvo ended on %1 without saving the notes you had typed in %2.\n\nBring the "
                                  "unsaved notes back? They come back as unsaved changes.")
                       .arg(when, wrappablePath(DataFilePath()))
                 : QStringLiteral("Notes that could not be saved to %1 were kept in %2 on %3.\n\nBring them back? "
                                  "They come back as unsaved changes.")
                       .arg(wrappablePath(DataFilePath()), wrappablePath(file), when);
    if (!confirm(this, text, QMessageBox::Yes)) {
        const std::optional<QString> aside = core::PutAside(DataFilePath(), file);
        showMessage(this, aside ? QStringLiteral("The unsaved notes were kept aside in %1; zelvo-cli and Ctrl+O can "
                                                 "open that file.")
                                      .arg(wrappablePath(*aside))
                                : QStringLiteral("The unsaved notes stay in %1.").arg(wrappablePath(file)));
        return;
    }
    // The notebook is what both descend from, unless it was written after them (by a sync tool, say): then
    // nothing is taken for deleted, and a folder of another text in each is kept twice, the unsaved text as
    // "NAME (recovered)".
    const bool written = core::NotebookWrittenSince(DataFilePath(), file);
    const core::FolderMerge merge = core::MergeFolders(written ? core::Folders() : m_notebook.folders(), mine,
                                                       unsaved.folders(), QByteArrayView(" (recovered)"));
    showFolders(merge.toFolders());
    markChanged();
    if (!recovery) // written again as this window's recovery file; the one left at the session's end goes aside
        core::PutAside(DataFilePath(), file);
}

} // namespace zelvo::ui
