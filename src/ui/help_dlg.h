#pragma once

#include <QDialog>
#include <QStringList>

class QTextEdit;

namespace zelvo::ui {

// The help window: a read-only list of the keyboard shortcuts, every line centred.
class THelpDlg : public QDialog {
    Q_OBJECT
public:
    explicit THelpDlg(QWidget* owner);

    // The text of HelpMemo, line by line.
    static QStringList HelpLines();

    QTextEdit* HelpMemo;

    void HelpMemoEnter();
    // Closes the window on Enter or Escape; true when the key was taken.
    bool HelpMemoKeyDown(int key);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

} // namespace zelvo::ui
