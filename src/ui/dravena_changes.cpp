// SPDX-License-Identifier: GPL-3.0-or-later
// The main window and a data file that another program changed: reloaded while the notes here are
// unchanged, merged at the save otherwise.
#include "core/file_identity.h"
#include "core/text_encoding.h"
#include "ui/check_pass_dlg.h"
#include "ui/dialog_result.h"
#include "ui/dravena.h"
#include "ui/folder_list_model.h"
#include "ui/message_boxes.h"

#include <QApplication>
#include <QComboBox>
#include <QTimer>

namespace zelvo::ui {

namespace {

// How often a reload that waits for a dialog to close looks again.
constexpr int kRetryMs = 500;

} // namespace

void TDravena::notebookChangedElsewhere() {
    // With unsaved notes the next save merges. A dialog that is open may hold a position in the folder
    // list (rename, delete): the reload waits until it has closed.
    if (!m_loaded || Changed)
        return;
    if (saving()) {
        m_fileNoticeInSave = true; // looked at once the save in flight has remembered what it wrote
        return;
    }
    if (m_reloading) {
        m_reloadAgain = true; // what is derived for the file as it was is dropped; it is read again
        return;
    }
    if (QApplication::activeModalWidget() || QApplication::activePopupWidget()) {
        QTimer::singleShot(kRetryMs, this, &TDravena::notebookChangedElsewhere);
        return;
    }
    if (!m_notebook.changedOnDisk())
        return; // its own save, or a file only touched
    const OwnCheck check(*this);
    core::Notebook changed;
    const bool needsPassword = changed.open(DataFilePath());
    changed.reuseKeyOf(m_notebook); // saved elsewhere with the same password, salt and limits: nothing to derive
    if (needsPassword) {
        // The file changed again while its key is derived: what is derived is for a file that is gone.
        const std::optional<core::FileIdentity> read = core::StatFile(DataFilePath());
        const auto superseded = [this, read] {
            const std::optional<core::FileIdentity> now = core::StatFile(DataFilePath());
            return m_reloadAgain || now.has_value() != read.has_value() || (now && !now->sameStat(*read));
        };
        m_reloading = true;
        const std::optional<bool> opened = unlockAside(
            changed, password(),
            QStringLiteral("Reading the notebook that another program changed: deriving its key from the password..."),
            AtWork::Input::Taken, superseded);
        m_reloading = false;
        m_reloadAgain = false;
        if (!opened) {
            if (!m_lockClosedChecks)
                QTimer::singleShot(0, this, &TDravena::notebookChangedElsewhere); // the file as it is now
            return;
        }
        if (!*opened)
            return; // another password now: the next save asks for it and merges
        // The user went on meanwhile. Typed or saved: the save merges the file. A dialog or the folder list is
        // open: read again once it has closed.
        if (!m_loaded || Changed || saving())
            return;
        if (QApplication::activeModalWidget() || QApplication::activePopupWidget()) {
            QTimer::singleShot(kRetryMs, this, &TDravena::notebookChangedElsewhere);
            return;
        }
    }
    if (changed.readStatus() != core::ReadStatus::Ok || changed.damagedAtLine())
        return; // gone, unreadable or damaged for now: the notes stay, and the next save writes them or says why not
    changed.recall(m_notebook);
    if (const QStringList weaker = changed.weakerThanKnown(); !weaker.isEmpty()) {
        if (!takeWeakerFile(weaker, QStringLiteral("No keeps the notes shown here, with their format and password, "
                                                   "unsaved; nothing is saved over the file until you save, and "
                                                   "then the file's folders are added to yours, none deleted."))) {
            if (m_lockClosedChecks)
                return;     // the lock closed the question: the load after the unlock reads the file again
            Changed = true; // the notes here are not the file's: the next save writes them
            return;
        }
        changed.acceptWeaker();
    }
    m_notebook.continueWith(std::move(changed));
    passwordGiven(password()); // the file's, which may be none now
    showNotebookFolders();
    Changed = false;
}

void TDravena::showNotebookFolders() { showFolders(m_notebook.folders()); }

void TDravena::showFolders(const core::Folders& folders) {
    const bool hadFolder = CurFolder >= 0 && !store().isEmpty();
    const QString current = hadFolder ? store().name(0) : QString();
    const QByteArray shown = hadFolder ? store().text(0).value_or(QByteArray()) : QByteArray();
    m_folders->assign(folders);
    if (store().isEmpty()) {
        CurFolder = -1;
        DiseableButtons();
        return;
    }
    EnableButtons();
    if (const int i = hadFolder ? store().indexOf(current) : -1; i > 0)
        m_folders->moveToFront(i);
    Folders->setCurrentIndex(0);
    CurFolder = 0;
    // Its text is put back only when it changed, so that the cursor stays where it was.
    if (!hadFolder || store().name(0) != current || store().text(0).value_or(QByteArray()) != shown)
        ShowFolderText(store().text(0));
}

std::optional<QByteArray> TDravena::askChangedFilePassword(bool again) {
    return askOtherPassword(QStringLiteral("Another program changed the data file %1 and gave it another password.\n"
                                           "Type that password to merge its notes with yours.")
                                .arg(wrappablePath(DataFilePath())),
                            again);
}

std::optional<QByteArray> TDravena::askOtherPassword(const QString& why, bool again) {
    if (again)
        showError(this, QStringLiteral("WRONG PASSWORD! Can not decrypt data without correct password."));
    else
        showMessage(this, why);
    if (m_lockClosedChecks)
        return std::nullopt; // a lock closed the box: nothing more is asked
    TCheckPassDlg dialog(this);
    dialog.SetNested();
    dialog.Reset();
    if (dialog.exec() != mrOk)
        return std::nullopt;
    return dialog.password();
}

QString TDravena::folderNames(const QList<QByteArray>& names) {
    QStringList shown;
    for (const QByteArray& name : names)
        if (const QString quoted = QStringLiteral("\"%1\"").arg(core::NameToDisplay(name)); !shown.contains(quoted))
            shown << quoted; // a folder kept twice from many copies is named once
    return shortList(shown, QStringLiteral(", "));
}

QString TDravena::mergeReportText(const core::MergeReport& report, const QString& source) {
    QStringList lines;
    const auto counted = [](qsizetype n, const QString& one, const QString& many) {
        return n == 1 ? one : many.arg(n);
    };
    if (!report.came.isEmpty())
        lines << counted(report.came.size(), QStringLiteral("1 folder came from %1: %2."),
                         QStringLiteral("%1 folders came from %2: %3."))
                     .arg(source, folderNames(report.came));
    if (!report.renamed.isEmpty()) {
        QStringList renames;
        for (const auto& [from, to] : report.renamed)
            renames << QStringLiteral("%1 to %2").arg(folderNames({from}), folderNames({to}));
        lines << QStringLiteral("Renamed in %1, so renamed here too: %2.")
                     .arg(source, renames.join(QStringLiteral(", ")));
    }
    if (!report.deleted.isEmpty())
        lines << QStringLiteral("Deleted in %1, so deleted here too: %2.").arg(source, folderNames(report.deleted));
    if (!report.copies.isEmpty())
        lines << QStringLiteral("Changed on both sides, so kept twice: %1 (yours), and the other text as %2.")
                     .arg(folderNames(report.keptTwice), folderNames(report.copies));
    if (!report.withAncestor)
        lines << QStringLiteral("This machine keeps no earlier version that both sides grew from, so where their "
                                "texts of a folder differ, both texts were kept.");
    return lines.join(QLatin1Char('\n'));
}

QString TDravena::newPasswordText(const QString& source) {
    return QStringLiteral("%1 had a new password, set on the other machine or by another program. Your notes "
                          "are saved with it from now on: type it the next time Zelvo asks.")
        .arg(source);
}

void TDravena::showMerge(const core::FolderMerge& merge, bool newPassword) {
    const core::MergeReport report = merge.report();
    const QStringList& weaker = m_notebook.lastMergeWeaker();
    if (report.empty() && !newPassword && weaker.isEmpty() && !m_notebook.lastSaveTookStrongFormat())
        return; // the other program's changes were these notes' already
    QString text = QStringLiteral("Another program changed the data file %1 after Zelvo read it. Its changes "
                                  "and yours were merged and saved.")
                       .arg(wrappablePath(DataFilePath()));
    if (!weaker.isEmpty())
        text += QStringLiteral("\n\nThe file protected your notes less than the notebook did:\n%1\nIts folders were "
                               "added to yours as from a conflict copy, none deleted, and the notebook was saved "
                               "with its own format and password.")
                    .arg(weaker.join(QLatin1Char('\n')));
    if (m_notebook.lastSaveTookStrongFormat())
        text += QStringLiteral("\n\nThe file had been changed to the strong format; the notebook was saved in that "
                               "format, not in the legacy one.");
    if (!report.empty())
        text += QStringLiteral("\n\n") + mergeReportText(report, QStringLiteral("the file"));
    if (newPassword)
        text += QStringLiteral("\n\n") + newPasswordText(QStringLiteral("The file"));
    showMessage(this, text);
}

} // namespace zelvo::ui
