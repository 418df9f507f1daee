// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's work on a worker thread: the key derivations of its own checks, unlocks and changes
// of password, while the window paints and says that it works.
#include "ui/contents_edit.h"
#include "ui/dravena.h"
#include "ui/key_derivation_aside.h"

#include <QLabel>

namespace zelvo::ui {

TDravena::AtWork::AtWork(TDravena& w, const QString& what, Input input)
    : m_w(w), m_check(w), m_held(input == Input::Held) {
    if (!m_w.m_working) {
        m_w.m_working = new QLabel(&m_w);
        m_w.m_working->setObjectName(QStringLiteral("Working"));
        m_w.m_working->setAutoFillBackground(true);
        m_w.m_working->setWordWrap(true);
        // Readable while the window around it takes no input.
        QPalette p = m_w.m_working->palette();
        p.setColor(QPalette::Disabled, QPalette::WindowText, p.color(QPalette::Active, QPalette::WindowText));
        m_w.m_working->setPalette(p);
    }
    m_w.m_working->setText(what);
    const QRect area = m_w.Contents()->geometry();
    m_w.m_working->setGeometry(area.left(), area.top(), area.width(), m_w.m_working->heightForWidth(area.width()));
    m_w.m_working->show();
    m_w.m_working->raise();
    if (m_w.m_atWork++ == 0) {
        m_w.setCursor(Qt::BusyCursor);
        m_w.setProperty("busy", true);
    }
    if (m_held && m_w.m_inputHeld++ == 0)
        m_w.setEnabled(false);
}

TDravena::AtWork::~AtWork() {
    if (m_held && --m_w.m_inputHeld == 0) {
        m_w.setEnabled(true);
        if (m_w.isActiveWindow() && m_w.Contents()->isEnabled())
            m_w.Contents()->setFocus(Qt::OtherFocusReason); // disabling the window took it away
    }
    if (--m_w.m_atWork > 0)
        return;
    m_w.m_working->hide();
    m_w.setProperty("busy", false);
    m_w.unsetCursor();
}

std::function<bool()> TDravena::AtWork::dropped(std::function<bool()> superseded) const {
    return
        [&w = m_w, superseded = std::move(superseded)] { return w.m_lockClosedChecks || (superseded && superseded()); };
}

std::optional<bool> TDravena::unlockAside(core::Notebook& session, QByteArrayView password, const QString& what,
                                          AtWork::Input input, std::function<bool()> superseded) {
    if (const std::optional<core::Notebook::KeyDerivation> needed = session.keyDerivation(password);
        needed && !password.isEmpty()) {
        const AtWork work(*this, what, input);
        KeyDerivationAside aside(work.dropped(std::move(superseded)));
        KeyDerivationAside::Result derived = aside.derive(password, *needed);
        if (derived.end == KeyDerivationAside::End::Cancelled)
            return std::nullopt;
        if (!derived.key)
            return false; // no memory for it: not tried again here, on the window's thread
        session.offerKey(std::move(*derived.key), password);
    }
    return session.unlock(password);
}

} // namespace zelvo::ui
