// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/message_boxes.h"

#include "platform/desktop_session.h"
#include "platform/window_stacking.h"
#include "ui/dialog_support.h"

#include <QDir>
#include <QGridLayout>
#include <QTimer>
#include <QWidget>

namespace zelvo::ui {

QWidget* shownOwner(QWidget* w) {
    for (; w; w = w->parentWidget()) {
        if (w->isVisible() && !w->isMinimized())
            return w->window();
    }
    return nullptr;
}

QString shortList(const QStringList& items, const QString& separator) {
    constexpr qsizetype kListed = 5;
    if (items.size() <= kListed + 1) // "and 1 more" takes the line that item would
        return items.join(separator);
    return items.first(kListed).join(separator) + separator + QStringLiteral("and %1 more").arg(items.size() - kListed);
}

QString wrappablePath(const QString& path) {
    QString shown = QDir::toNativeSeparators(path);
    const QChar separator = QDir::separator();
    shown.replace(separator, QString(separator) + QChar(0x200B)); // zero-width space: a break, drawn as nothing
    return shown;
}

QMessageBox::StandardButton messageBox(QWidget* owner, BoxKind kind, const QString& text,
                                       QMessageBox::StandardButtons buttons,
                                       QMessageBox::StandardButton defaultButton) {
    static const struct {
        QMessageBox::Icon icon;
        const char* caption; // null: the application title
    } kinds[] = {
        {QMessageBox::Critical, "Error"},
        {QMessageBox::Question, "Confirm"},
        {QMessageBox::NoIcon, nullptr},
    };
    const auto& k = kinds[static_cast<int>(kind)];
    QWidget* parent = shownOwner(owner);
    QMessageBox box(k.icon, k.caption ? QString::fromLatin1(k.caption) : kAppTitle, text, buttons, parent);
    if (!parent)
        box.setWindowFlag(Qt::WindowStaysOnTopHint); // nothing of ours to stay above: the desktop then
    if (defaultButton == QMessageBox::NoButton)
        defaultButton = buttons.testFlag(QMessageBox::Ok) ? QMessageBox::Ok : QMessageBox::Yes;
    box.setDefaultButton(defaultButton);
    // A short text would leave the box too narrow for its caption.
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout()))
        grid->addItem(captionRoom(box, platform::WindowFrameExtents(&box)), grid->rowCount(), 0, 1,
                      grid->columnCount());
    if (buttons.testFlag(QMessageBox::Cancel))
        box.setEscapeButton(QMessageBox::Cancel);
    else if (buttons.testFlag(QMessageBox::No))
        box.setEscapeButton(QMessageBox::No);
    else if (buttons == QMessageBox::Ok)
        box.setEscapeButton(QMessageBox::Ok); // a box that only tells closes on Escape
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

void showRunningCopyDoesNotAnswer(const QString& runningCopy, const QByteArray& activationToken) {
    const QString running = runningCopy.isEmpty() ? QStringLiteral("Zelvo is already running")
                                                  : QStringLiteral("Zelvo is already running as %1").arg(runningCopy);
    QMessageBox box(QMessageBox::Warning, kAppTitle,
                    running + QStringLiteral(", but it does not answer.\n\n"
                                             "Wait for it to respond, or end that process, then start Zelvo again."),
                    QMessageBox::Ok);
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    platform::UseActivationToken(&box, activationToken);
    QTimer::singleShot(0, &box, [&box] {
        box.raise();
        box.activateWindow();
    });
    box.exec();
}

} // namespace zelvo::ui
