// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDialog>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QStyle>
#include <QTest>

#include <algorithm>

namespace zelvo::test {

// The caption a control shows: a button's or a label's text, an edit's text.
inline QString controlText(const QWidget* w) {
    if (auto* b = qobject_cast<const QAbstractButton*>(w))
        return b->text();
    if (auto* l = qobject_cast<const QLabel*>(w))
        return l->text();
    if (auto* e = qobject_cast<const QLineEdit*>(w))
        return e->text();
    return {};
}

// Types `text` into `w` one character at a time, as a keyboard would; unlike QTest::keyClicks it also
// types characters outside ASCII (a character outside the BMP goes as one event).
inline void typeText(QWidget* w, const QString& text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        const qsizetype n = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, text.mid(i, n));
        QCoreApplication::sendEvent(w, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, text.mid(i, n));
        QCoreApplication::sendEvent(w, &release);
        i += n - 1;
    }
}

// Checks a control found by objectName against its caption and hint.
inline void verifyControl(const QWidget& dialog, const QString& name, const QString& text, const QString& hint) {
    const auto* w = dialog.findChild<QWidget*>(name);
    QVERIFY2(w, qPrintable(name));
    QCOMPARE(controlText(w), text);
    QCOMPARE(w->toolTip(), hint);
}

// The columns of a dialog's table of controls: objectName, caption and hint.
inline void addControlColumns() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("hint");
}

// Checks the current row of that table against a new dialog of type Dialog, and the dialog's caption.
template <typename Dialog> void verifyControlRow(const QString& title) {
    QFETCH(QString, name);
    QFETCH(QString, text);
    QFETCH(QString, hint);
    Dialog dlg;
    QCOMPARE(dlg.windowTitle(), title);
    verifyControl(dlg, name, text, hint);
}

// A shown window is as wide as its caption needs: the title in the bold title-bar font beside four buttons
// as wide as the caption is high (icon, minimise, maximise and close, as openbox draws them on any window).
inline void verifyCaptionFits(const QWidget& window) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::TitleFont);
    font.setBold(true);
    const int framed = window.geometry().top() - window.frameGeometry().top();
    // At least a usual caption's height: a platform without a window manager reports a frame of a pixel or two.
    const int caption = std::max({framed, 20, window.style()->pixelMetric(QStyle::PM_TitleBarHeight)});
    const int needed = QFontMetrics(font).horizontalAdvance(window.windowTitle()) + 4 * caption;
    QVERIFY2(window.frameGeometry().width() >= needed, qPrintable(QStringLiteral("\"%1\": %2 pixels wide, needs %3")
                                                                      .arg(window.windowTitle())
                                                                      .arg(window.frameGeometry().width())
                                                                      .arg(needed)));
}

// A dialog of the fixed kind: close box only, not resizable, centred on the screen, as wide as its caption.
inline void verifyFixedAndCentred(QDialog& dialog) {
    const Qt::WindowFlags flags = dialog.windowFlags();
    QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowContextHelpButtonHint));
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QCOMPARE(dialog.minimumSize(), dialog.maximumSize());
    verifyCaptionFits(dialog);
    // The frame is not known before the first showing, so allow for its width.
    const QPoint offset = dialog.frameGeometry().center() - dialog.screen()->geometry().center();
    QVERIFY2(offset.manhattanLength() <= 10,
             qPrintable(QStringLiteral("off by %1,%2").arg(offset.x()).arg(offset.y())));
    dialog.hide();
}

} // namespace zelvo::test
