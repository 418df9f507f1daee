// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/screen_info.h"

#include "platform/window_stacking.h"

#include <QApplication>
#include <QScreen>
#include <QStyle>
#include <QWidget>

namespace zelvo::platform {

QRect taskbarOutside(const QRect& screen, const QRect& available) {
    if (available.isEmpty() || !screen.contains(available))
        return {};
    if (available.bottom() < screen.bottom())
        return QRect(QPoint(screen.left(), available.bottom() + 1), screen.bottomRight());
    if (available.right() < screen.right())
        return QRect(QPoint(available.right() + 1, screen.top()), screen.bottomRight());
    if (available.top() > screen.top())
        return QRect(screen.topLeft(), QPoint(screen.right(), available.top() - 1));
    if (available.left() > screen.left())
        return QRect(screen.topLeft(), QPoint(available.left() - 1, screen.bottom()));
    return {};
}

bool QtScreenInfo::placesWindowsAsAsked() const {
    return !QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

QRect QtScreenInfo::screenGeometry() const {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->geometry() : QRect();
}

QList<QRect> QtScreenInfo::screenGeometries() const {
    QList<QRect> all{screenGeometry()};
    for (const QScreen* screen : QGuiApplication::screens())
        if (screen != QGuiApplication::primaryScreen())
            all << screen->geometry();
    return all;
}

QRect QtScreenInfo::taskbarRect() const {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? taskbarOutside(screen->geometry(), screen->availableGeometry()) : QRect();
}

int QtScreenInfo::captionHeight(const QWidget* window) const {
    if (window && window->isWindow()) {
        const int frameTop = window->geometry().top() - window->frameGeometry().top();
        if (frameTop > 0)
            return frameTop;
    }
    const int styled = QApplication::style()->pixelMetric(QStyle::PM_TitleBarHeight);
    return styled > 0 ? styled : 20; // a usual caption height where nothing better is known
}

QMargins QtScreenInfo::frameExtents(QWidget* window) const { return WindowFrameExtents(window); }

} // namespace zelvo::platform
