// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDialog>

class QTextEdit;

namespace zelvo::ui {

// The help window: a read-only list of the keyboard shortcuts, every line centred.
class THelpDlg : public QDialog {
    Q_OBJECT
public:
    explicit THelpDlg(QWidget* owner);

    QTextEdit* HelpMemo;

    void HelpMemoEnter();
    // Closes the window on Enter or Escape; true when the key was taken.
    bool HelpMemoKeyDown(int key);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

} // namespace zelvo::ui
