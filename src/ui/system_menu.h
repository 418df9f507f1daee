// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <vector>

namespace zelvo::ui {

// Command ids of the window's system menu: the system's own, with the values of SC_SIZE, SC_MOVE,
// SC_MINIMIZE, SC_MAXIMIZE, SC_CLOSE and SC_RESTORE (macros on Windows, so not their names), and the
// program's.
enum class MenuCommand : int {
    None = 0, // a separator
    Size = 61440,
    Move = 61456,
    Minimize = 61472,
    Maximize = 61488,
    Close = 61536,
    Restore = 61728,
    Exit = 1000,
    About = 1001,
    MinimizeWindow = 1002,
};

// The main window's system menu as a list of entries, edited by position or by command the way the
// window builds it. Where the platform has a native system menu it mirrors this model; elsewhere the
// window opens it as a popup (Alt+Space).
class SystemMenu {
public:
    struct Entry {
        MenuCommand id = MenuCommand::None;
        QString text;
        bool separator = false;
        friend bool operator==(const Entry&, const Entry&) = default;
    };

    // The standard menu of a sizeable window: Restore, Move, Size, Minimize, Maximize, a separator, Close.
    static SystemMenu standard();

    const std::vector<Entry>& entries() const { return m_entries; }
    bool contains(MenuCommand id) const;

    void deleteByPosition(int position);
    void deleteByCommand(MenuCommand id);
    void insert(int position, Entry entry);

private:
    std::vector<Entry> m_entries;
};

} // namespace zelvo::ui
