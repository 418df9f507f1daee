#pragma once

#include <QString>
#include <vector>

namespace zelvo::ui {

// Command ids of the window's system menu.
inline constexpr int SC_SIZE = 61440;
inline constexpr int SC_MOVE = 61456;
inline constexpr int SC_MINIMIZE = 61472;
inline constexpr int SC_MAXIMIZE = 61488;
inline constexpr int SC_CLOSE = 61536;
inline constexpr int SC_RESTORE = 61728;
inline constexpr int kExitCommand = 1000;
inline constexpr int kAboutCommand = 1001;
inline constexpr int kMinimizeCommand = 1002;

// The main window's system menu as a list of entries, edited by position or by command the way the
// window builds it. Where the platform has a native system menu it mirrors this model; elsewhere the
// window opens it as a popup (Alt+Space).
class SystemMenu {
public:
    struct Entry {
        int id = 0; // 0 for a separator
        QString text;
        bool separator = false;
        friend bool operator==(const Entry&, const Entry&) = default;
    };

    // The standard menu of a sizeable window: Restore, Move, Size, Minimize, Maximize, a separator, Close.
    static SystemMenu standard();

    const std::vector<Entry>& entries() const { return m_entries; }
    bool contains(int id) const;

    void deleteByPosition(int position);
    void deleteByCommand(int id);
    void insert(int position, Entry entry);

private:
    std::vector<Entry> m_entries;
};

} // namespace zelvo::ui
