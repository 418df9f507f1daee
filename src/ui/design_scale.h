// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QSize>

class QWidget;

namespace zelvo::ui {

// The forms were laid out in pixels of a 120 dpi screen: this gives a designed length in pixels of the
// screen a widget is on (the primary screen when it has none yet).
class DesignScale {
public:
    explicit DesignScale(const QWidget* widget);

    int operator()(int designPixels) const;
    QSize operator()(QSize designSize) const { return {(*this)(designSize.width()), (*this)(designSize.height())}; }

private:
    double m_factor = 1.0;
};

} // namespace zelvo::ui
