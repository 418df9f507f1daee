// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's lock: a password notebook saved, forgotten and hidden, until its password is given
// again.
#include "platform/window_front.h"
#include "ui/contents_edit.h"
#include "ui/contents_stack.h"
#include "ui/dravena.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QTimer>

#include <utility>

namespace zelvo::ui {

namespace {

// How long a lock waits for a modal dialog to be closed before it tries again.
constexpr int kLockRetryMs = 1000;

} // namespace

bool TDravena::canLock() const { return m_loaded && !m_locked && m_hasPassword; }

void TDravena::updateLockItem() {
    if (!saving()) // a save in flight has the notebook: its landing comes back here
        m_hasPassword = !m_notebook.password().isEmpty();
    if (LockMnu) // hidden rather than disabled: no item of the program is shown that cannot be chosen
        LockMnu->setVisible(canLock());
}

bool TDravena::LockNotebook() {
    if (!canLock())
        return false; // nothing to hide: a notebook without a password, or one not open
    if (m_lockClosedChecks)
        return false; // the checks whose boxes it closed are unwinding: the lock comes after them
    if ((QApplication::activeModalWidget() || m_atWork > 0) && m_ownChecks > 0) {
        // The window asked or works by itself: the question or the work comes back after the unlock.
        closeOwnChecks();
        return false;
    }
    if (QApplication::activeModalWidget()) {
        // A dialog is open over the notes (it may hold a password being typed): lock once it is closed.
        QTimer::singleShot(kLockRetryMs, this, &TDravena::LockNotebook);
        return false;
    }
    if (!settleSave()) {
        QTimer::singleShot(kLockRetryMs, this, &TDravena::LockNotebook); // once the save's prompt is answered
        return false;
    }
    if (Changed && !SaveBtnClick())
        return false; // the save said why; the notes stay open rather than be lost
    forgetFind();
    m_contents->clearOwnClipboard();
    m_loaded = false; // nothing writes the data file until the notebook is read again
    m_notebook.lock();
    m_locked = true;
    ClearFolders();
    m_contents->showText(QString());
    DiseableButtons();
    updateLockItem();
    Changed = false;
    hideToTray();
    return true;
}

TDravena::OwnCheck::OwnCheck(TDravena& w) : m_w(w) { ++m_w.m_ownChecks; }

TDravena::OwnCheck::~OwnCheck() {
    if (--m_w.m_ownChecks > 0 || !std::exchange(m_w.m_lockClosedChecks, false))
        return;
    // Unwound from the boxes' event loops: the lock that closed them comes now.
    QTimer::singleShot(0, &m_w, &TDravena::LockNotebook);
}

void TDravena::closeOwnChecks() {
    m_lockClosedChecks = true;
    // Innermost first; each closed box's exec() returns once its check gets control back.
    while (QWidget* modal = QApplication::activeModalWidget()) {
        if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->reject();
        else
            modal->close();
        if (QApplication::activeModalWidget() == modal)
            break; // refused to close: the check still ends without acting, and the lock follows
    }
}

void TDravena::ScreenLocked() {
    if (m_idle->seconds() > 0)
        LockNotebook();
}

void TDravena::unlockAfterLock() {
    if (m_unlocking)
        return;
    m_unlocking = true;
    platform::BringToFront(this);
    const bool unlocked = AskPassword(true);
    m_unlocking = false;
    if (!unlocked) {
        QuitBtnClick(); // the prompt's Exit, as at start-up; nothing is left unsaved
        return;
    }
    m_locked = false;
    LoadData();
    // Opened as it was locked, over a weaker file that the user did not take: its notes are not the file's.
    if (m_notebook.changedOnDisk())
        Changed = true;
    m_idle->restart();
    if (Contents()->isEnabled())
        Contents()->setFocus();
}

} // namespace zelvo::ui
