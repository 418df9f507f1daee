// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's side of Find: opening the dialog, and one search over the folders.
#include "core/secure_memory.h"
#include "core/text_encoding.h"
#include "core/text_search.h"
#include "platform/screen_info.h"
#include "ui/contents_edit.h"
#include "ui/dialog_support.h"
#include "ui/dravena.h"
#include "ui/find_dlg.h"
#include "ui/folder_list_model.h"
#include "ui/message_boxes.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QTextCursor>

namespace zelvo::ui {

void TDravena::FindBtnClick() {
    if (!FindForm) {
        FindForm = new TFindDlg(this);
        // On the screen the window's layouts use, not on whatever screen the new dialog happens to be on.
        FindForm->PlaceFirst(captionHeight(), Contents()->y(), frameGeometry().top(), m_screen->screenGeometry());
    }
    FindForm->OnFindNext = [this] { FindNextText(); };
    FindForm->show();
    FindForm->raise();
    FindForm->activateWindow();
}

void TDravena::forgetFind() {
    if (!FindForm)
        return;
    wipeText(FindForm->TextToFind);
    FindForm->close();
}

void TDravena::FindNextMnuClick() {
    if (FindForm && !FindForm->TextToFind->text().isEmpty())
        FindNextText();
    else
        FindBtnClick();
}

void TDravena::FindNextText() {
    if (!FindForm)
        return;
    TFindDlg* dialog = FindForm;
    StoreCurrentFolder();
    const QString typed = dialog->TextToFind->text();
    const core::SearchOptions options{dialog->AllFoldersChk->isChecked(), dialog->WholeWordsChk->isChecked(),
                                      dialog->CaseSensetiveChk->isChecked()};

    std::vector<QByteArrayView> texts;
    texts.reserve(static_cast<size_t>(store().count()));
    for (int i = 0; i < store().count(); ++i)
        texts.emplace_back(store().text(i) ? QByteArrayView(*store().text(i)) : QByteArrayView());

    std::optional<core::SearchHit> hit;
    if (!texts.empty()) {
        // The current folder was just stored: the selection's offsets are found in its bytes.
        const QByteArrayView shown = texts.front();
        const QTextCursor cursor = Contents()->textCursor();
        const qsizetype start =
            core::SearchStartOffset(core::DisplayToStoredOffset(shown, Contents()->textOffset(cursor.selectionStart())),
                                    core::DisplayToStoredOffset(shown, Contents()->textOffset(cursor.selectionEnd())));
        QByteArray needle = core::NameToStored(typed);
        hit = core::FindNextText(texts, 0, start, needle, options);
        core::SecureWipe(needle); // what is looked for is a note too
    }
    if (!hit) {
        QWidget* owner = dialog->isVisible() ? static_cast<QWidget*>(dialog) : this;
        QString message = QStringLiteral("Search string '") + typed + QStringLiteral("' not found.");
        showMessage(owner, message);
        core::SecureWipe(message); // the box is gone: this is its text's last holder
        return;
    }
    if (hit->folder != 0) {
        Folders->setCurrentIndex(hit->folder);
        FoldersChange();
    }
    Contents()->finishFill(); // the match may lie past the part of a big folder shown so far
    const QByteArray& text = *store().text(0);
    Contents()->selectOffsets(static_cast<int>(core::StoredToDisplayOffset(text, hit->offset)),
                              static_cast<int>(core::StoredToDisplayOffset(text, hit->offset + hit->length)));
    Contents()->ensureCursorVisible();
}

} // namespace zelvo::ui
