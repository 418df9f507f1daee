// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/design_scale.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace zelvo::ui {

namespace {

constexpr double kDesignDpi = 120.0;

} // namespace

DesignScale::DesignScale(const QWidget* widget) {
    const QScreen* screen = widget && widget->screen() ? widget->screen() : QGuiApplication::primaryScreen();
    if (screen)
        m_factor = screen->logicalDotsPerInchY() / kDesignDpi;
}

int DesignScale::operator()(int designPixels) const { return qRound(designPixels * m_factor); }

} // namespace zelvo::ui
