// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace zelvo::ui {

// What QDialog::exec() returns for Zelvo's dialogs. The close box and Escape give mrCancel.
enum DialogResult { mrOk = 1, mrCancel = 2, mrOpen = 8 };

} // namespace zelvo::ui
