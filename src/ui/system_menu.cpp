#include "ui/system_menu.h"

#include <algorithm>

namespace zelvo::ui {

SystemMenu SystemMenu::standard() {
    SystemMenu menu;
    menu.m_entries = {{SC_RESTORE, QStringLiteral("&Restore")},   {SC_MOVE, QStringLiteral("&Move")},
                      {SC_SIZE, QStringLiteral("&Size")},         {SC_MINIMIZE, QStringLiteral("Mi&nimize")},
                      {SC_MAXIMIZE, QStringLiteral("Ma&ximize")}, {0, QString(), true},
                      {SC_CLOSE, QStringLiteral("&Close\tAlt+F4")}};
    return menu;
}

bool SystemMenu::contains(int id) const {
    return std::any_of(m_entries.begin(), m_entries.end(), [id](const Entry& e) { return !e.separator && e.id == id; });
}

void SystemMenu::deleteByPosition(int position) {
    if (position >= 0 && position < static_cast<int>(m_entries.size()))
        m_entries.erase(m_entries.begin() + position);
}

void SystemMenu::deleteByCommand(int id) {
    std::erase_if(m_entries, [id](const Entry& e) { return !e.separator && e.id == id; });
}

void SystemMenu::insert(int position, Entry entry) {
    position = std::clamp(position, 0, static_cast<int>(m_entries.size()));
    m_entries.insert(m_entries.begin() + position, std::move(entry));
}

} // namespace zelvo::ui
