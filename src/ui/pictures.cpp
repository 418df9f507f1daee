// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/pictures.h"

#include <QPixmap>

namespace zelvo::ui {

namespace {

// Qt's SVG icon engine (a plugin) draws an SVG file at any size; without it the icon draws nothing.
QIcon fromSvg(const QString& path) {
    QIcon icon(path);
    return icon.pixmap(QSize(16, 16)).isNull() ? QIcon() : icon;
}

} // namespace

QIcon Glyph(const char* name) {
    const QString base = QStringLiteral(":/zelvo/glyphs/") + QLatin1String(name);
    QIcon icon = fromSvg(base + QStringLiteral(".svg"));
    // Decoded as PNG directly: a QIcon made from a file name asks every image plugin about it.
    return icon.isNull() ? QIcon(QPixmap(base + QStringLiteral(".png"), "PNG")) : icon;
}

QIcon WindowIcon() {
    QIcon icon;
    for (const char* size : {"48", "64"})
        icon.addPixmap(QPixmap(QStringLiteral(":/zelvo/window/zelvo-%1.png").arg(QLatin1String(size)), "PNG"));
    return icon;
}

QIcon TrayPicture() {
    const QIcon svg = fromSvg(QStringLiteral(":/zelvo/tray.svg"));
    if (svg.isNull())
        return QIcon(QPixmap(QStringLiteral(":/zelvo/tray.png"), "PNG"));
    // Fixed sizes rather than the SVG engine itself: a StatusNotifier tray is sent the icon's sizes.
    QIcon icon;
    for (const int size : {16, 22, 24, 32, 48, 64})
        icon.addPixmap(svg.pixmap(QSize(size, size)));
    return icon;
}

} // namespace zelvo::ui
