// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/window_stacking.h"

#include <QDialog>
#include <QValidator>

class QLabel;
class QLineEdit;
class QSpacerItem;

namespace zelvo::ui {

// Window flags of a dialog whose only title-bar button is the close box.
Qt::WindowFlags closeBoxOnlyFlags();

// A spacer of no height that makes `window`'s layout as wide as the window must be for the window manager to
// show its whole title in the caption bar (platform::CaptionClientWidth), given its `frame`.
QSpacerItem* captionRoom(QWidget& window, const QMargins& frame);

// A modal dialog of fixed size, centred on the screen each time it is shown, and at least as wide as its
// caption needs; Escape and the close box give mrCancel instead of QDialog's Rejected (0).
class FixedDialog : public QDialog {
    Q_OBJECT
public:
    FixedDialog(QWidget* parent, const QString& caption);
    void reject() override;
    void setVisible(bool visible) override;

private:
    QSpacerItem* m_captionRoom = nullptr; // owned by the layout
    // The outer frame centred on the screen, given the window manager's frame.
    QRect centredFrame(const QMargins& frame) const;

    // Centred again when the window manager reports a frame other than the one it was centred with.
    platform::FramePlacement m_placement;
};

// Accepts at most `maxBytes` bytes of UTF-8. An insertion that does not fit keeps only its leading whole
// characters, as a length-limited edit control does, so neither typing nor pasting can pass the limit.
class Utf8LengthValidator : public QValidator {
    Q_OBJECT
public:
    Utf8LengthValidator(int maxBytes, QObject* parent);
    State validate(QString& input, int& pos) const override;

private:
    int m_maxBytes;
};

// Sets a line edit up as a password field: at most core::strong::kMaxPasswordBytes bytes (the legacy format takes
// fewer, which the callers check), each character shown as "*".
void makePasswordField(QLineEdit* edit);
// Empties a line edit that held a secret (a password, what Find looked for), its text wiped: the edit's
// own buffer, not a copy, once nothing else shares it.
void wipeText(QLineEdit* edit);

// Names `field` for screen readers; `label` (may be null) becomes its label, so that the two are read together
// and the label's underlined letter, if it has one, moves to the field.
void nameField(QWidget* field, const QString& name, QLabel* label = nullptr);

} // namespace zelvo::ui
