// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/contents_stack.h"

#include <QGuiApplication>
#include <QWidget>
#include <algorithm>
#include <utility>

namespace zelvo::ui {

namespace {

// What the layouts set on the shown text area, given to the one that takes its place.
void dressLike(ContentsEdit& area, const ContentsEdit& shown) {
    area.setGeometry(shown.geometry());
    area.setFont(shown.font());
    area.setPalette(shown.palette());
    area.setEnabled(shown.isEnabledTo(shown.parentWidget()));
}

bool keepable(const ContentsEdit& area) {
    return area.showsAFolder() && area.document()->characterCount() <= ContentsStack::kMaxCharacters;
}

} // namespace

ContentsStack::ContentsStack(QWidget* window) : m_window(window) {
    m_shown = makeArea();
    m_shown->show();
}

ContentsStack::~ContentsStack() {
    if (QGuiApplication::instance())
        m_secretCopies.clearClipboard();
}

ContentsEdit* ContentsStack::makeArea() {
    auto* area = new ContentsEdit(m_secretCopies, m_window);
    if (m_shown) {
        area->hide(); // until it takes the shown one's place
        QWidget::setTabOrder(m_shown, area);
    }
    if (m_setUp)
        m_setUp(*area);
    return area;
}

void ContentsStack::setUpAreas(std::function<void(ContentsEdit&)> setUp) {
    m_setUp = std::move(setUp);
    m_setUp(*m_shown);
    for (ContentsEdit* area : m_kept)
        m_setUp(*area);
    if (m_spare)
        m_setUp(*m_spare);
}

void ContentsStack::showText(const QString& text) {
    for (ContentsEdit* area : std::exchange(m_kept, {}))
        retire(area);
    m_shown->showText(text);
}

void ContentsStack::showStored(const std::optional<QByteArray>& stored) {
    const QByteArray bytes = stored.value_or(QByteArray());
    const auto kept =
        std::find_if(m_kept.begin(), m_kept.end(), [&](const ContentsEdit* area) { return area->showsStored(bytes); });
    if (kept != m_kept.end()) {
        ContentsEdit* area = *kept;
        m_kept.erase(kept);
        bringForward(area);
        area->comeBack();
        return;
    }
    if (!keepable(*m_shown)) {
        m_shown->showStored(bytes);
        return;
    }
    ContentsEdit* area = m_spare ? std::exchange(m_spare, nullptr) : makeArea();
    // Shown before it is filled: a hidden text area would lay the text out for a size it does not have yet.
    bringForward(area);
    area->showStored(bytes);
}

void ContentsStack::bringForward(ContentsEdit* area) {
    ContentsEdit* previous = std::exchange(m_shown, area);
    dressLike(*area, *previous);
    area->setObjectName(previous->objectName());
    previous->setObjectName(QString());
    const bool focused = m_window->focusWidget() == previous;
    area->show();
    if (focused)
        area->setFocus(Qt::OtherFocusReason);
    previous->hide();
    if (keepable(*previous))
        keep(previous);
    else
        retire(previous);
}

void ContentsStack::keep(ContentsEdit* area) {
    area->putAway();
    m_kept.insert(m_kept.begin(), area);
    qsizetype characters = 0;
    size_t count = 0;
    while (count < m_kept.size() && count < size_t(kMaxKept) &&
           characters + m_kept[count]->document()->characterCount() <= kMaxCharacters)
        characters += m_kept[count++]->document()->characterCount();
    for (size_t i = count; i < m_kept.size(); ++i)
        retire(m_kept[i]);
    m_kept.resize(count);
}

void ContentsStack::retire(ContentsEdit* area) {
    area->showText(QString()); // its text goes at once
    if (!m_spare)
        m_spare = area;
    else
        area->deleteLater(); // it may be the one whose key or click led here
}

} // namespace zelvo::ui
