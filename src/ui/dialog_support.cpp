// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/dialog_support.h"

#include "core/secure_memory.h"
#include "core/strong_format.h"
#include "platform/window_stacking.h"
#include "ui/dialog_result.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QScreen>
#include <QSpacerItem>
#include <algorithm>

namespace zelvo::ui {

Qt::WindowFlags closeBoxOnlyFlags() {
    return Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;
}

FixedDialog::FixedDialog(QWidget* parent, const QString& caption)
    : QDialog(parent, closeBoxOnlyFlags()),
      m_placement(this, [this](const QRect&, const QMargins& frame) { return centredFrame(frame); }) {
    setWindowTitle(caption);
}

QSpacerItem* captionRoom(QWidget& window, const QMargins& frame) {
    const QMargins margins = window.layout() ? window.layout()->contentsMargins() : QMargins();
    const int width = platform::CaptionClientWidth(&window, frame) - margins.left() - margins.right();
    return new QSpacerItem(std::max(0, width), 0, QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void FixedDialog::reject() { done(mrCancel); }

QRect FixedDialog::centredFrame(const QMargins& frame) const {
    const QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
    const QRect area = s->geometry();
    const QSize outer = size().grownBy(frame);
    return {QPoint(area.left() + (area.width() - outer.width()) / 2, area.top() + (area.height() - outer.height()) / 2),
            outer};
}

void FixedDialog::setVisible(bool visible) {
    if (visible && !isVisible()) {
        // The layout decides the size (it is fixed by QLayout::SetFixedSize); place the frame centred on
        // the screen rather than on the owner, which is QDialog's own choice. Moving first also keeps
        // QDialog from placing it again.
        QLayout* l = layout();
        if (l)
            l->activate(); // fixed before the frame is asked for: a resizable window gets another frame
        // The frame as the window manager will draw it, also before the first showing: centred on the
        // client size alone, the first showing would stand half a caption lower than every later one.
        const QMargins frame = platform::WindowFrameExtents(this);
        if (l) {
            // The caption may have changed since the last showing.
            if (m_captionRoom) {
                l->removeItem(m_captionRoom);
                delete m_captionRoom;
            }
            m_captionRoom = captionRoom(*this, frame);
            l->addItem(m_captionRoom);
            l->activate();
        }
        m_placement.place({}, frame);
    }
    QDialog::setVisible(visible);
}

Utf8LengthValidator::Utf8LengthValidator(int maxBytes, QObject* parent) : QValidator(parent), m_maxBytes(maxBytes) {}

namespace {

// The length of the whole character (one or two UTF-16 units) that ends at `pos`.
int charBefore(const QString& s, int pos) {
    return pos >= 2 && s.at(pos - 1).isLowSurrogate() && s.at(pos - 2).isHighSurrogate() ? 2 : 1;
}

// The text's length in UTF-8, counted without making a copy of it (a password's copy would stay in memory).
qsizetype utf8Length(QStringView s) {
    qsizetype bytes = 0;
    for (qsizetype i = 0; i < s.size(); ++i) {
        const char16_t c = s[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < s.size() && s[i + 1].isLowSurrogate()) {
            bytes += 4;
            ++i;
        } else {
            bytes += c < 0x80 ? 1 : c < 0x800 ? 2 : 3;
        }
    }
    return bytes;
}

} // namespace

QValidator::State Utf8LengthValidator::validate(QString& input, int& pos) const {
    if (utf8Length(input) <= m_maxBytes)
        return Acceptable;
    // The new text sits just before the cursor: drop its tail until the whole fits.
    while (pos > 0 && utf8Length(input) > m_maxBytes) {
        const int n = charBefore(input, pos);
        input.remove(pos - n, n);
        pos -= n;
    }
    while (utf8Length(input) > m_maxBytes)
        input.chop(charBefore(input, int(input.size())));
    return Acceptable;
}

void nameField(QWidget* field, const QString& name, QLabel* label) {
    field->setAccessibleName(name);
    if (label)
        label->setBuddy(field);
}

namespace {

// Alt with a letter is a command key: the main window's (Alt+A, Alt+N, ...) or a button's. Where neither
// takes it, the line edit would type the letter, and in a password field nobody would see it.
class AltLettersFilter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (e->type() == QEvent::KeyPress) {
            const auto* key = static_cast<const QKeyEvent*>(e);
            const Qt::KeyboardModifiers mods = key->modifiers();
            if (mods.testFlag(Qt::AltModifier) && !mods.testFlag(Qt::ControlModifier) && !key->text().isEmpty() &&
                key->text().at(0).isPrint())
                return true;
        }
        return QObject::eventFilter(watched, e);
    }
};

} // namespace

void wipeText(QLineEdit* edit) {
    QString text = edit->text();
    edit->clear(); // `text` holds the buffer alone now
    core::SecureWipe(text);
}

void makePasswordField(QLineEdit* edit) {
    edit->installEventFilter(new AltLettersFilter(edit));
    edit->setValidator(new Utf8LengthValidator(core::strong::kMaxPasswordBytes, edit));
    edit->setEchoMode(QLineEdit::Password);
    edit->setStyleSheet(QStringLiteral("lineedit-password-character: 42"));
}

} // namespace zelvo::ui
