// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's About box and help window.
#include "ui/about_dlg.h"
#include "ui/dravena.h"
#include "ui/help_dlg.h"

namespace zelvo::ui {

void TDravena::AboutBtnClick() {
    if (AboutForm)
        return; // one About box at a time
    show();
    TAboutDlg about(this, *m_sound);
    AboutForm = &about;
    about.exec();
    AboutForm = nullptr;
}

void TDravena::HelpHiddenMnuClick() {
    THelpDlg help(this);
    help.exec();
}

} // namespace zelvo::ui
