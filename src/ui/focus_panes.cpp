// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/focus_panes.h"

#include <optional>

namespace zelvo::ui {

namespace {

// Moves the focus around a ring of panes: cycle() finds the pane holding the focus, then tries the
// others in turn until this function returns a control that accepts Tab focus.
QWidget* firstFocusable(const QList<QWidget*>& pane) {
    for (QWidget* w : pane)
        if (w && w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus))
            return w;
    return nullptr;
}

} // namespace

bool FocusPanes::cycle(const QWidget* focus, bool forward) const {
    const QList<QList<QWidget*>> panes = m_panes();
    const qsizetype n = panes.size();
    std::optional<qsizetype> current;
    for (qsizetype i = 0; i < n && focus; ++i)
        for (const QWidget* w : panes[i])
            if (w && (w == focus || w->isAncestorOf(focus)))
                current = i;
    // From no pane, the first pane comes next (the last one, backwards); from a pane, every other one.
    const qsizetype from = current.value_or(forward ? -1 : n);
    // Starting inside a pane, one step fewer keeps the search from returning to it. With no panes,
    // the loop never divides by zero.
    const qsizetype steps = current ? n - 1 : n;
    for (qsizetype step = 1; step <= steps; ++step) {
        // C++ remainders can be negative: from pane 0 of 3 backwards, -1 % 3 is -1, and adding 3
        // gives pane 2.
        const qsizetype next = ((from + (forward ? step : -step)) % n + n) % n;
        if (QWidget* target = firstFocusable(panes[next])) {
            target->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return true;
        }
    }
    return false;
}

} // namespace zelvo::ui
