// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QMessageBox>
#include <QString>
#include <QStringList>

class QWidget;

namespace zelvo::ui {

// The application title: the main window's caption and the caption of plain message boxes.
inline const QString kAppTitle = QStringLiteral("Zelvo for Windows");

// The program's three kinds of message box: error (caption "Error", error icon), confirmation (caption
// "Confirm", question icon) and plain (the application title, no icon).
enum class BoxKind { Error, Confirmation, Plain };

// Shows a modal message box of `kind` and returns the button that closed it. The default button is OK when
// the box has one, else Yes, unless `defaultButton` names another; Escape gives Cancel when the box has it,
// else No. The box belongs to the nearest shown window from `owner` up, so the window manager keeps it above
// that window (an on-top one too); with none shown it stays on top itself. A path in `text` can wrap at its
// separators.
QMessageBox::StandardButton messageBox(QWidget* owner, BoxKind kind, const QString& text,
                                       QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                       QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);

inline void showError(QWidget* owner, const QString& text) { messageBox(owner, BoxKind::Error, text); }
inline void showMessage(QWidget* owner, const QString& text) { messageBox(owner, BoxKind::Plain, text); }
// Yes, No or Cancel in a plain box.
inline QMessageBox::StandardButton askYesNoCancel(QWidget* owner, const QString& text) {
    return messageBox(owner, BoxKind::Plain, text, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
}
// Yes or No in a confirmation box.
inline bool confirm(QWidget* owner, const QString& text,
                    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton) {
    return messageBox(owner, BoxKind::Confirmation, text, QMessageBox::Yes | QMessageBox::No, defaultButton) ==
           QMessageBox::Yes;
}

// The box a second start shows when the running copy (`runningCopy`: "zelvo (process 123)", or empty when
// unknown) holds its lock but does not answer. It stays above every window, the running one too (it may be
// on top), and comes forward with the keyboard focus, given the launcher's `activationToken`.
void showRunningCopyDoesNotAnswer(const QString& runningCopy, const QByteArray& activationToken);

// A file path as shown in a message: native separators, and a break opportunity after each one, so that a
// long path wraps instead of being cut at the box's edge.
QString wrappablePath(const QString& path);

// `items` joined by `separator`, at most the first few of them and a count of the rest ("and 297 more"), so
// that a box naming many things still fits the screen.
QString shortList(const QStringList& items, const QString& separator);

// The nearest shown window from `w` up through its parents, or null.
QWidget* shownOwner(QWidget* w);

} // namespace zelvo::ui
