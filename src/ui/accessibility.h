// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QKeySequence>

class QAction;
class QComboBox;
class QPushButton;
class QString;

namespace zelvo::ui {

// What screen readers are told of controls whose keys or values Qt's own accessible interfaces misreport.

// The folder list: named by its label (nameField), its value the folder shown. Qt's combo box reports its
// current text as its name on Linux, so a screen reader would read the folder twice and never "Folder".
void reportValueApart(QComboBox* list);

// A button whose command's key is carried by a hidden menu item of the window (so that no key has two
// owners): screen readers hear that key as the button's binding.
void reportCommandKey(QPushButton* button, const QKeySequence& key);

// Shows `key` beside a menu item and reports it to screen readers as the item's shortcut, rather than as
// part of its name ("Open\tCtrl+O"); the key acts on the item only while its menu is open, the window's own
// item for the command owns it otherwise.
void showKeyBeside(QAction* item, const QKeySequence& key);
// The same for a caption written as "text\tkey".
void setCaptionWithKey(QAction* item, const QString& caption);

} // namespace zelvo::ui
