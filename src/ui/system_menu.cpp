// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/system_menu.h"

#include <algorithm>

namespace zelvo::ui {

SystemMenu SystemMenu::standard() {
    SystemMenu menu;
    menu.m_entries = {
        {MenuCommand::Restore, QStringLiteral("&Restore")},    {MenuCommand::Move, QStringLiteral("&Move")},
        {MenuCommand::Size, QStringLiteral("&Size")},          {MenuCommand::Minimize, QStringLiteral("Mi&nimize")},
        {MenuCommand::Maximize, QStringLiteral("Ma&ximize")},  {MenuCommand::None, QString(), true},
        {MenuCommand::Close, QStringLiteral("&Close\tAlt+F4")}};
    return menu;
}

bool SystemMenu::contains(MenuCommand id) const {
    return std::any_of(m_entries.begin(), m_entries.end(), [id](const Entry& e) { return !e.separator && e.id == id; });
}

void SystemMenu::deleteByPosition(int position) {
    if (position >= 0 && position < static_cast<int>(m_entries.size()))
        m_entries.erase(m_entries.begin() + position);
}

void SystemMenu::deleteByCommand(MenuCommand id) {
    std::erase_if(m_entries, [id](const Entry& e) { return !e.separator && e.id == id; });
}

void SystemMenu::insert(int position, Entry entry) {
    position = std::clamp(position, 0, static_cast<int>(m_entries.size()));
    m_entries.insert(m_entries.begin() + position, std::move(entry));
}

} // namespace zelvo::ui
