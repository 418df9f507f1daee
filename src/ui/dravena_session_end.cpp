// SPDX-License-Identifier: GPL-3.0-or-later
// The end of the session with no interaction allowed (a termination signal, a logout that allows no
// questions), and the notebook's advisory lock that the window holds while it has the notebook open.
#include "core/file_lock.h"
#include "core/notebook.h"
#include "core/private_data.h"
#include "core/rescue_file.h"
#include "ui/dravena.h"
#include "ui/folder_list_model.h"
#include "ui/message_boxes.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>

namespace zelvo::ui {

namespace {

// A CLI write in progress takes a moment; a window holds its notebook for as long as it runs.
constexpr int kNotebookLockWaitMs = 2000;

// A name beside the notebook that no file has yet, e.g. "Zelvo.zlv.unsaved-20260101-120000".
QString rescuePath(const QString& dir, const QString& fileName) {
    const QString base = QDir(dir).filePath(fileName + QStringLiteral(".unsaved-") +
                                            QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")));
    QString path = base;
    for (int i = 2; QFileInfo::exists(path) || QFileInfo(path).isSymLink(); ++i)
        path = base + QStringLiteral("-%1").arg(i);
    return path;
}

} // namespace

void TDravena::EndSession() {
    if (m_terminated)
        return; // a second signal while the first one is being handled
    SaveWithoutQuestions();
    m_terminated = true;
    Q_EMIT terminated();
    // Ends every event loop, a modal dialog's too, and lets no new one start: nothing can ask now. (quit()
    // would first ask the windows to close, and this one only hides.) Notes that went nowhere are a failure.
    QCoreApplication::exit(m_notesLost ? 1 : 0);
}

bool TDravena::SaveWithoutQuestions() {
    bool saved = true;
    // The save in flight lands first, a password it asks for declined (its prompt too, when one is open).
    settleSave(false);
    if (Changed && m_loaded) {
        StoreCurrentFolder();
        // Refused for a file that was not read whole (only the user may decide to replace it) and for one
        // that another program changed to another password (no one may be asked for it now). A notebook
        // with other names is saved all the same: they keep the notes as they were, nothing is lost.
        if (!m_notebook.overwriteNeedsConfirmation())
            m_notebook.confirmOverwrite();
        if (const std::optional<core::FileError> error = m_notebook.save(store().toFolders())) {
            saved = false;
            rescueNotes(*error);
        } else {
            if (m_notebook.lastMerge())
                showNotebookFolders(); // the folders the file now holds, the next save's base
            Changed = false;
            forgetUnsaved(DataFilePath());
            reportVersionProblem(false);
        }
    }
    if (const auto error = SaveSettings())
        qWarning("Zelvo: the settings could not be saved to %s: %s", qPrintable(QDir::toNativeSeparators(error->path)),
                 qPrintable(error->reason));
    return saved;
}

void TDravena::rescueNotes(const core::FileError& error) {
    const QFileInfo notebook(DataFilePath());
    const core::Folders folders = store().toFolders();
    // Beside the notebook, else in the notebook's private folder (where the next start finds it as this
    // notebook's, not another one's of the same name); with the notebook's password and format, so that
    // Ctrl+O opens it like any notebook. Whatever their size: past the limit of a notebook too.
    QStringList dirs{notebook.absolutePath()};
    if (const QString privateDir = core::NotebookDataDir(notebook.filePath()); !privateDir.isEmpty())
        dirs << privateDir;
    QString failures;
    for (const QString& dir : dirs) {
        const QString path = rescuePath(dir, notebook.fileName());
        const auto rescueError = core::WriteRescueFile(path, folders, m_notebook.password(), m_notebook.format());
        if (!rescueError) {
            qWarning("Zelvo: the notes could not be saved to %s (%s); the file is as it was, and the notes are "
                     "in %s",
                     qPrintable(QDir::toNativeSeparators(error.path)), qPrintable(error.reason),
                     qPrintable(QDir::toNativeSeparators(path)));
            return;
        }
        failures += QStringLiteral("; %1: %2").arg(QDir::toNativeSeparators(path), rescueError->reason);
    }
    qWarning("Zelvo: the notes could not be saved to %s (%s), nor anywhere else%s", qPrintable(error.path),
             qPrintable(error.reason), qPrintable(failures));
    m_notesLost = true;
}

bool TDravena::holdFileLock(core::Notebook& session, const QString& path, bool atStartUp) {
    if (m_notebook.holdsLock(path))
        return true; // the open notebook's session keeps it when it goes on with this file
    const core::FileLock& lock = session.holdLock(path, QStringLiteral("zelvo"), kNotebookLockWaitMs);
    if (lock.state() == core::FileLock::State::Unavailable)
        qWarning("Zelvo: cannot lock %s: %s; other programs are not kept from writing it",
                 qPrintable(QDir::toNativeSeparators(lock.path())), qPrintable(lock.reason()));
    if (lock.state() != core::FileLock::State::Busy)
        return true;
    showMessage(this, QStringLiteral("The data file %1 is open in %2.\n\n"
                                     "Two programs writing one notebook would lose what one of them wrote. %3")
                          .arg(wrappablePath(path), lock.owner(),
                               atStartUp ? QStringLiteral("Close it there, then start Zelvo again.")
                                         : QStringLiteral("The notebook open here stays open.")));
    return false;
}

} // namespace zelvo::ui
