// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QWidget>

#include <functional>

namespace zelvo::ui {

// The panes of a window that F6 and Shift+F6 move the keyboard focus between (Tab belongs to the text
// area, which types it). Each pane is a list of controls; the focus goes to the first of the next pane's
// controls that can take it, skipping panes that are hidden or disabled, and wrapping around.
class FocusPanes {
public:
    using Panes = std::function<QList<QList<QWidget*>>()>; // asked anew each time: the controls change
    explicit FocusPanes(Panes panes) : m_panes(std::move(panes)) {}

    // Moves the focus from `focus` (a control of the window, or none) to the next pane (`forward`) or the
    // previous one; false when no other pane can take it.
    bool cycle(const QWidget* focus, bool forward) const;

private:
    Panes m_panes;
};

} // namespace zelvo::ui
