// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's password prompt, change of password, and switch to another data file.
#include "core/path_rules.h"
#include "core/secure_memory.h"
#include "ui/check_pass_dlg.h"
#include "ui/dialog_result.h"
#include "ui/dravena.h"
#include "ui/folder_list_model.h"
#include "ui/key_derivation_aside.h"
#include "ui/message_boxes.h"
#include "ui/new_pass_dlg.h"
#include "ui/open_data_dlg.h"

#include <QComboBox>

#include <utility>

namespace zelvo::ui {

namespace {

// Why `password` did not open `session`: for a file that no password is tried on, or a password that its
// format cannot take, that reason rather than a wrong password.
QString UnlockRefusal(const core::Notebook& session, QByteArrayView password) {
    if (const std::optional<QString> why = session.tooCostly())
        return QStringLiteral("Zelvo cannot open %1: %2.").arg(wrappablePath(session.path()), *why);
    if (password.size() > core::MaxPasswordBytes(session.format()))
        return QStringLiteral("WRONG PASSWORD! ") + core::LegacyPasswordTooLongText();
    return QStringLiteral("WRONG PASSWORD! Can not decrypt data without correct password.");
}

} // namespace

bool TDravena::AskPassword(bool ShowOpenBtn, core::Notebook session) {
    // Errors are not reported here: a missing or unreadable file reads as empty (LoadData tells).
    m_unlocked.reset();
    session.open(DataFilePath());
    session.recall(m_notebook);
    bool result = !session.needsPassword() || promptPassword(session, ShowOpenBtn);
    if (result && !m_unlocked) // a nested prompt for another file settles its own
        result = settleWeaker(session);
    if (result && !m_unlocked)
        m_unlocked.emplace(std::move(session));
    return result;
}

bool TDravena::promptPassword(core::Notebook& session, bool ShowOpenBtn) {
    if (session.tooCostly()) // said before a password is typed in vain; the prompt still offers another file
        showError(this, UnlockRefusal(session, {}));
    TCheckPassDlg dialog(this);
    if (!ShowOpenBtn)
        dialog.SetNested();
    // A strong file's key is derived on a worker thread while the prompt stays open and says so; the
    // window keeps painting meanwhile.
    KeyDerivationAside derivation;
    const std::optional<core::Notebook::KeyDerivation> needed = session.keyDerivation();
    if (needed)
        dialog.SetCheck(
            [&](const QByteArray& typed) -> std::optional<bool> {
                KeyDerivationAside::Result derived = derivation.derive(typed, *needed);
                if (derived.end == KeyDerivationAside::End::Cancelled)
                    return std::nullopt;
                if (derived.key)
                    session.offerKey(std::move(*derived.key), typed);
                if (session.unlock(typed)) {
                    passwordGiven(typed);
                    return true;
                }
                showError(&dialog, derived.end == KeyDerivationAside::End::NoMemory
                                       ? QStringLiteral("There is not enough memory to derive the notebook's key.")
                                       : UnlockRefusal(session, typed));
                return false;
            },
            [&] { derivation.cancel(); });
    for (;;) {
        dialog.Reset();
        const int answer = dialog.exec();
        if (answer == mrOk) {
            if (needed) // the check has unlocked it
                return true;
            // Tried, then wiped: the session keeps the password it opens.
            QByteArray typed = dialog.password();
            const bool opened = session.unlock(typed);
            if (opened)
                passwordGiven(typed);
            const QString refusal = opened ? QString() : UnlockRefusal(session, typed);
            core::SecureWipe(typed);
            if (opened)
                return true;
            showError(&dialog, refusal);
        } else if (answer == mrOpen) {
            if (OpenDataFile(false))
                return true;
        } else {
            return false;
        }
    }
}

bool TDravena::settleWeaker(core::Notebook& session) {
    const QStringList weaker = session.weakerThanKnown();
    if (weaker.isEmpty())
        return true;
    if (!m_locked) { // the start-up, or another file: there are no notes of it here to keep
        if (!takeWeakerFile(weaker, m_loaded ? QStringLiteral("No keeps the notebook that is open now.")
                                             : QStringLiteral("No ends Zelvo and leaves the file as it is.")))
            return false;
        session.acceptWeaker();
        return true;
    }
    if (takeWeakerFile(weaker, QStringLiteral("No opens the notebook as Zelvo locked it, with its password; "
                                              "nothing is saved over the file until you save."))) {
        session.acceptWeaker();
        return true;
    }
    // The notebook as it was locked (its file's bytes, its format and its lock), unlocked with its own password.
    session = std::exchange(m_notebook, core::Notebook());
    if (promptPassword(session, false))
        return true;
    m_notebook = std::move(session);
    return false;
}

bool TDravena::takeWeakerFile(const QStringList& weaker, const QString& otherwise) {
    return confirm(this,
                   QStringLiteral("The data file %1 protects your notes less than when Zelvo last read or saved it on "
                                  "this computer:\n\n%2\n\nAnyone who can write the file could have put it there "
                                  "without knowing your password. Open it as it is now?\n\n%3")
                       .arg(wrappablePath(DataFilePath()), weaker.join(QLatin1Char('\n')), otherwise),
                   QMessageBox::No);
}

bool TDravena::OpenDataFile(bool LoadIt) {
    const std::optional<QString> chosen = m_openDlg->Execute(this, ProgramDir);
    if (!chosen || !settleSave())
        return false;
    // Taken before anything changes, so that a notebook another program holds is refused at once; the
    // lock of the open notebook goes once the chosen one is loaded.
    const QString chosenName = core::StoredDataFileName(ProgramDir, *chosen);
    core::Notebook session;
    if (!holdFileLock(session, core::DataFilePath(ProgramDir, chosenName), false))
        return false;
    bool givenUp = false; // the changes of the open notebook, when another one is opened
    if (Changed) {
        const int answer = askYesNoCancel(this, QStringLiteral("Do you want to save changes in ") +
                                                    wrappablePath(DataFileName) + QStringLiteral(" ?"));
        if (answer == QMessageBox::Cancel)
            return false;
        if (answer == QMessageBox::Yes && !SaveBtnClick())
            return false; // not saved: keep the open notebook rather than drop its changes
        givenUp = answer == QMessageBox::No;
    }
    const QString previous = DataFileName;
    const QString previousPath = DataFilePath();
    DataFileName = chosenName;
    if (!AskPassword(false, std::move(session))) {
        DataFileName = previous;
        return false;
    }
    if (givenUp)
        forgetUnsaved(previousPath);
    if (LoadIt) {
        ClearFolders();
        LoadData();
    }
    return true;
}

void TDravena::ClearFolders() {
    m_folders->clear();
    Folders->setCurrentIndex(-1);
}

void TDravena::PasswordBtnClick() {
    if (!m_loaded || !settleSave())
        return; // the prompt at start-up decides the password of the notebook being opened
    TNewPassDlg dialog(this);
    using Kind = core::NotebookFormat::Kind;
    dialog.Prepare(password(), m_notebook.format() == Kind::Strong);
    if (dialog.exec() != mrCancel) {
        QByteArray chosen = dialog.newPassword();
        m_notebook.setPassword(chosen); // for the next save, in the format chosen
        core::SecureWipe(chosen);
        passwordGiven(password());
        m_notebook.setFormat(dialog.strongChosen() ? Kind::Strong : Kind::Legacy);
        markChanged();
    }
}

} // namespace zelvo::ui
