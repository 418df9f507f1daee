// SPDX-License-Identifier: GPL-3.0-or-later
// The main window and the conflict copies a sync tool leaves beside the data file when two machines
// changed it before they met: each is merged into the notes, saved, and only then removed.
#include "core/conflict_copies.h"
#include "core/text_encoding.h"
#include "ui/check_pass_dlg.h"
#include "ui/dialog_result.h"
#include "ui/dravena.h"
#include "ui/folder_list_model.h"
#include "ui/key_derivation_aside.h"
#include "ui/message_boxes.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <algorithm>
#include <utility>

namespace zelvo::ui {

namespace {

// How often a merge that waits for a dialog to close looks again.
constexpr int kRetryMs = 500;

} // namespace

bool TDravena::PassedCopy::is(const QString& copy) const {
    const std::optional<core::FileIdentity> now = core::StatFile(copy);
    return copy == path && now.has_value() == identity.has_value() && (!now || now->sameStat(*identity));
}

void TDravena::mergeConflictCopies() {
    if (m_mergingCopies) {
        m_copiesAgain = true; // a copy that came while this merge asked or saved is looked at next
        return;
    }
    if (saving()) {
        m_fileNoticeInSave = true; // looked at once the save in flight has landed
        return;
    }
    if (!m_loaded || !m_notebook.isUnlocked())
        return;
    QStringList copies = core::FindConflictCopies(DataFilePath());
    copies.removeIf([this](const QString& copy) {
        return std::any_of(m_passedCopies.begin(), m_passedCopies.end(),
                           [&](const PassedCopy& passed) { return passed.is(copy); });
    });
    if (copies.isEmpty())
        return;
    // A dialog that is open may hold a position in the folder list (rename, delete): wait until it closed.
    if (QApplication::activeModalWidget() || QApplication::activePopupWidget()) {
        QTimer::singleShot(kRetryMs, this, &TDravena::mergeConflictCopies);
        return;
    }
    m_mergingCopies = true;
    const OwnCheck check(*this);
    const std::size_t passedBefore = m_passedCopies.size();
    StoreCurrentFolder(); // unsaved edits are part of the merge and of its save
    core::Folders folders = store().toFolders();
    QStringList unreadable;
    CopiesMerged what;
    for (const QString& path : copies) {
        const auto pass = [&] { m_passedCopies.push_back({path, core::StatFile(path)}); };
        core::Notebook copy;
        if (copy.open(path) && !unlockAside(copy, password(), readingCopy(path), AtWork::Input::Held).value_or(false)) {
            if (m_lockClosedChecks || !unlockCopy(copy)) {
                if (m_lockClosedChecks)
                    break;
                pass(); // asked again at the next start, or when another copy comes
                continue;
            }
            // The other machine changed the password since: the merged notes keep the one just typed.
            if (core::CopyIsNewer(DataFilePath(), path))
                what.password.emplace(copy.password());
        }
        if (copy.readStatus() == core::ReadStatus::Missing)
            continue; // gone meanwhile (the other machine merged it)
        if (copy.readStatus() != core::ReadStatus::Ok || copy.unreadRest()) {
            // Never merged in part: removing it afterwards would lose what was not read.
            unreadable << QStringLiteral("%1: %2").arg(wrappablePath(path), copy.readStatus() != core::ReadStatus::Ok
                                                                                ? copy.readReason()
                                                                                : *copy.unreadRest());
            pass();
            continue;
        }
        // Three-way against the versions' common ancestor where this machine kept one; else two-way, where
        // the notebook as last read or written is what the notes here grew from.
        std::optional<std::optional<core::Folders>> ancestor;
        {
            // Each kept version tried may cost a key derivation.
            const AtWork work(*this,
                              QStringLiteral("Looking for the earlier version that the conflict copy and "
                                             "your notes grew from..."),
                              AtWork::Input::Held);
            KeyDerivationAside aside(work.dropped());
            ancestor = aside.run(
                m_notebook.commonAncestorJob(copy.folders(), QFileInfo(path).lastModified(), copy.password()));
        }
        if (!ancestor)
            break; // a lock dropped it
        core::CopyMerge merge =
            core::MergeConflictCopy(folders, copy.folders(), core::ConflictCopyDay(DataFilePath(), path),
                                    m_notebook.folders(), std::move(*ancestor));
        what.report.append(merge.report);
        what.paths << path;
        folders = std::move(merge.folders);
    }
    if (m_lockClosedChecks) {
        // A lock closed the prompt: nothing is merged or passed over, and the load after the unlock asks again.
        m_passedCopies.resize(passedBefore);
        m_mergingCopies = false;
        m_copiesAgain = false;
        return;
    }
    if (!what.paths.isEmpty())
        saveMergedCopies(folders, what);
    if (!unreadable.isEmpty()) {
        showError(this, QStringLiteral("A conflict copy of the data file that a sync tool left beside it could not be "
                                       "read, so its notes were not merged. It stays where it is:\n%1")
                            .arg(shortList(unreadable, QStringLiteral("\n"))));
    }
    m_mergingCopies = false;
    if (std::exchange(m_copiesAgain, false))
        QTimer::singleShot(0, this, &TDravena::mergeConflictCopies);
}

bool TDravena::unlockCopy(core::Notebook& copy) {
    const QString why = QStringLiteral("The conflict copy %1 that a sync tool left beside the data file has another "
                                       "password.\nType that password to merge its notes with yours.")
                            .arg(wrappablePath(copy.path()));
    for (bool again = false;; again = true) {
        const std::optional<QByteArray> password = askOtherPassword(why, again);
        if (!password)
            return false;
        const std::optional<bool> opened = unlockAside(copy, *password, readingCopy(copy.path()), AtWork::Input::Held);
        if (!opened)
            return false; // a lock dropped it
        if (*opened)
            return true;
    }
}

QString TDravena::readingCopy(const QString& path) {
    return QStringLiteral("Reading the conflict copy %1: deriving its key from the password...")
        .arg(wrappablePath(path));
}

void TDravena::saveMergedCopies(const core::Folders& folders, const CopiesMerged& what) {
    showFolders(folders);
    Changed = true;
    if (what.password) {
        m_notebook.setPassword(what.password->view());
        passwordGiven(password());
    }
    if (!SaveBtnClick()) {
        // The merge stays in the window, unsaved, and the copies stay where they are until the next start;
        // merging them again then adds nothing.
        for (const QString& copy : what.paths)
            m_passedCopies.push_back({copy, core::StatFile(copy)});
        return;
    }
    QStringList kept;
    for (const QString& copy : what.paths)
        if (!QFile::remove(copy) && QFileInfo::exists(copy))
            kept << wrappablePath(copy);
    const bool one = what.paths.size() == 1;
    QString text = one ? QStringLiteral("A sync tool left a conflict copy of the data file %1 (both machines changed "
                                        "it before they met). It was merged into your notes and saved.\n\n")
                             .arg(wrappablePath(DataFilePath()))
                       : QStringLiteral("A sync tool left %1 conflict copies of the data file %2 (the machines changed "
                                        "it before they met). They were merged into your notes and saved.\n\n")
                             .arg(what.paths.size())
                             .arg(wrappablePath(DataFilePath()));
    text += what.report.empty()
                ? (one ? QStringLiteral("Nothing new came from it.") : QStringLiteral("Nothing new came from them."))
                : mergeReportText(what.report,
                                  one ? QStringLiteral("the other machine") : QStringLiteral("the other machines"));
    if (what.password)
        text += QStringLiteral("\n\n") + newPasswordText(one ? QStringLiteral("The copy") : QStringLiteral("A copy"));
    if (!kept.isEmpty())
        text += QStringLiteral("\n\nThese copies could not be removed; merging them again adds nothing:\n%1")
                    .arg(shortList(kept, QStringLiteral("\n")));
    showMessage(this, text);
}

} // namespace zelvo::ui
