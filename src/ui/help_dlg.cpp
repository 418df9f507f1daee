// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/help_dlg.h"

#include "ui/design_scale.h"
#include "ui/dialog_support.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QScrollBar>
#include <QStringList>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextEdit>
#include <QVBoxLayout>
#include <QtMath>
#include <algorithm>

namespace zelvo::ui {

namespace {

// The window's designed client size.
constexpr QSize kDesignSize(552, 326);
// Where the caret goes on entering: the end of any text shorter than this (EM_SETSEL 0x7FFF, 0x7FFF).
constexpr int kCaretEnd = 0x7FFF;
// The text's designed font size, and the smallest it is made to fit the window.
constexpr int kDesignFontPixels = 17;
constexpr int kSmallestFontPixels = 6;

// The text of HelpMemo, line by line.
QStringList helpLines() {
    return {
        QStringLiteral("Welcome to Zelvo for Windows"),
        QStringLiteral(" ") + QString(46, u'-'),
        QString(),
        QStringLiteral("Look at the list af all commands shortcuts:"),
        QString(),
        QStringLiteral("Alt+BkSp - Undo (undo last text edit operation)"),
        QStringLiteral("Ctrl+Z - Undo (undo last text edit operation)"),
        QStringLiteral("Ctrl+C - Copy (copy selected text to clipboard)"),
        QStringLiteral("Ctrl+Ins - Copy (copy selected text to clipboard)"),
        QStringLiteral("Shift+Del - Cut (cut the selected text to clipboard)"),
        QStringLiteral("Ctrl+X - Cut (cut the selected text to clipboard)"),
        QStringLiteral("Shift+Ins - Paste (paste the text from clipboard to text area)"),
        QStringLiteral("Ctrl+V - Paste (paste the text from clipboard to text area)"),
        QStringLiteral("Del - Delete (delete selected text)"),
        QStringLiteral("Ctrl+A - Select All (select all the text)"),
        QStringLiteral("Ctrl+L - Show Little Zelvo (show little zelvo form)"),
        QStringLiteral("Ctrl+R - Show Zelvo (show Zelvo for Windows main form)"),
        QStringLiteral("Ctrl+F - Find Text (display \"Find Text\" dialog)"),
        QStringLiteral("F3 - Find Next (search again)"),
        QStringLiteral("Ctrl+S - Save (save all folders information in the data file)"),
        QStringLiteral("Ctrl+P - Password (set, change or remove current password)"),
        QStringLiteral("Ctrl+O - Open/Create (open an existing data file or create a new one)"),
        QStringLiteral("Alt+X - Exit (exit from Zelvo for Windows)"),
        QStringLiteral("Alt+A - Add folder (add a new folder)"),
        QStringLiteral("Alt+N - Rename folder (change the name of current folder)"),
        QStringLiteral("Alt+D - Delete folder (delete current folder and its contents)"),
        QStringLiteral("Alt+B - About (show about dialog)"),
        QStringLiteral("F6 - Next pane (folder list, text area, buttons)"),
        QStringLiteral("Shift+F6 - Previous pane (the other way round)"),
        QStringLiteral("F1 - Help (show this help information)"),
    };
}

// The text's font at `pixels` (its designed size on this screen), made smaller until the widest line fits into
// `textWidth`: the designed face is narrower than the sans faces found here, and no line may wrap.
QFont fittingFont(int pixels, qreal textWidth) {
    QFont font(QStringLiteral("Sans Serif"));
    font.setStyleHint(QFont::SansSerif);
    const QStringList lines = helpLines();
    for (;; --pixels) {
        font.setPixelSize(pixels);
        const QFontMetricsF metrics(font);
        qreal widest = 0;
        for (const QString& line : lines)
            widest = std::max(widest, metrics.horizontalAdvance(line));
        if (widest <= textWidth || pixels <= kSmallestFontPixels)
            return font;
    }
}

// What of the memo's width the text cannot use: its frame, the scroll bar and the document's margins.
int widthBesideText(const QTextEdit& memo) {
    return 2 * memo.frameWidth() + memo.verticalScrollBar()->sizeHint().width() +
           2 * qCeil(memo.document()->documentMargin()) + 1;
}

} // namespace

THelpDlg::THelpDlg(QWidget* owner) : QDialog(owner, closeBoxOnlyFlags()) {
    setObjectName(QStringLiteral("HelpDlg"));
    setWindowTitle(QStringLiteral("Help for Zelvo for Windows"));
    const DesignScale scale(owner);
    setFixedSize(scale(kDesignSize));
    const QScreen* screen = owner ? owner->screen() : QGuiApplication::primaryScreen();

    HelpMemo = new QTextEdit(this);
    HelpMemo->setObjectName(QStringLiteral("HelpMemo"));
    HelpMemo->setReadOnly(true);
    HelpMemo->setAccessibleName(QStringLiteral("Keyboard shortcuts"));
    // Read-only, yet the caret moves and the text can be selected and copied from the keyboard.
    HelpMemo->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    HelpMemo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    HelpMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    HelpMemo->setAcceptRichText(false);
    HelpMemo->setFont(fittingFont(scale(kDesignFontPixels), width() - widthBesideText(*HelpMemo)));
    QPalette palette = HelpMemo->palette();
    palette.setColor(QPalette::Base, QApplication::palette().color(QPalette::ToolTipBase));
    palette.setColor(QPalette::Text, QApplication::palette().color(QPalette::ToolTipText));
    HelpMemo->setPalette(palette);
    HelpMemo->setPlainText(helpLines().join(u'\n'));
    QTextCursor all(HelpMemo->document());
    all.select(QTextCursor::Document);
    QTextBlockFormat centred;
    centred.setAlignment(Qt::AlignHCenter);
    all.mergeBlockFormat(centred);
    HelpMemo->document()->setModified(false);
    HelpMemo->installEventFilter(this);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(HelpMemo);
    HelpMemo->setFocus();

    if (screen)
        move(screen->availableGeometry().center() - QPoint(width() / 2, height() / 2));
}

void THelpDlg::HelpMemoEnter() {
    // Posted: the caret is placed once the focus change has completed, which would otherwise select.
    QMetaObject::invokeMethod(
        this,
        [this] {
            QTextCursor cursor = HelpMemo->textCursor();
            const int end = std::min(kCaretEnd, HelpMemo->document()->characterCount() - 1);
            cursor.setPosition(end);
            HelpMemo->setTextCursor(cursor);
            HelpMemo->ensureCursorVisible();
        },
        Qt::QueuedConnection);
}

bool THelpDlg::HelpMemoKeyDown(int key) {
    if (key != Qt::Key_Return && key != Qt::Key_Enter && key != Qt::Key_Escape)
        return false;
    reject();
    return true;
}

bool THelpDlg::eventFilter(QObject* watched, QEvent* event) {
    if (watched == HelpMemo) {
        if (event->type() == QEvent::FocusIn)
            HelpMemoEnter();
        else if (event->type() == QEvent::KeyPress && HelpMemoKeyDown(static_cast<QKeyEvent*>(event)->key()))
            return true;
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace zelvo::ui
