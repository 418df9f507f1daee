// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/pictures.h"

#include <QIconEngine>
#include <QPainter>
#include <QPixmap>

#include <optional>
#include <utility>

namespace zelvo::ui {

namespace {

// Qt's SVG icon engine (a plugin) draws an SVG file at any size; without it the icon draws nothing.
QIcon fromSvg(const QString& path) {
    QIcon icon(path);
    return icon.pixmap(QSize(16, 16)).isNull() ? QIcon() : icon;
}

// A glyph: its 16 px PNG where it is drawn at that size, unscaled and enabled, as in the window's first paint;
// its SVG source for every other size, scale or mode, read when first asked for (loading Qt's SVG engine
// and drawing the SVG files came before the start-up's first paint). Where SVG cannot be drawn, the PNG.
class GlyphEngine final : public QIconEngine {
public:
    explicit GlyphEngine(const QString& base)
        // Decoded as PNG directly: a QIcon made from a file name asks every image plugin about it.
        : m_small(base + QStringLiteral(".png"), "PNG"), m_svgPath(base + QStringLiteral(".svg")) {}

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        if (isSmall(size, mode, state))
            return m_small;
        return full().pixmap(size, mode, state);
    }
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
        if (painter->device()->devicePixelRatio() == 1.0 && isSmall(rect.size(), mode, state))
            painter->drawPixmap(rect, m_small);
        else
            full().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return isSmall(size, mode, state) ? size : full().actualSize(size, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override {
        return full().availableSizes(mode, state);
    }
    QIconEngine* clone() const override { return new GlyphEngine(*this); }
    QString key() const override { return QStringLiteral("ZelvoGlyph"); }
    bool isNull() override { return m_small.isNull() && full().isNull(); }

private:
    bool isSmall(const QSize& size, QIcon::Mode mode, QIcon::State state) const {
        return !m_small.isNull() && size == m_small.size() && mode == QIcon::Normal && state == QIcon::Off;
    }
    const QIcon& full() {
        if (!m_full) {
            const QIcon svg = fromSvg(m_svgPath);
            m_full = svg.isNull() ? QIcon(m_small) : svg;
        }
        return *m_full;
    }

    QPixmap m_small;
    QString m_svgPath;
    std::optional<QIcon> m_full;
};

} // namespace

QIcon Glyph(const char* name) {
    return QIcon(new GlyphEngine(QStringLiteral(":/zelvo/glyphs/") + QLatin1String(name)));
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
