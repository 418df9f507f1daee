// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/list_popup.h"

#include <QApplication>
#include <QComboBox>
#include <QListView>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyledItemDelegate>

#include <algorithm>

namespace zelvo::ui {

namespace {

// The application's style, except that a combo box's popup is a list.
class ListPopupStyle : public QProxyStyle {
public:
    ListPopupStyle() : QProxyStyle(QStyleFactory::create(QApplication::style()->name())) {}

    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override {
        if (hint == SH_ComboBox_Popup)
            return 0;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

// Rows of one height, as measured for the first item alone, clip an item in a script taller than that
// item's (Arabic with its marks, Devanagari): every row is as high as a line holding such scripts too.
class TallRowsDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        QStyleOptionViewItem tall = option;
        initStyleOption(&tall, index);
        tall.text = QStringLiteral("Ågjy إِضَافِيّ שָׁלוֹם क्षेत्रि ปั้");
        const QStyle* style = option.widget ? option.widget->style() : QApplication::style();
        size.setHeight(std::max(
            size.height(), style->sizeFromContents(QStyle::CT_ItemViewItem, &tall, QSize(), option.widget).height()));
        return size;
    }
};

} // namespace

void UseListPopup(QComboBox& box) {
    auto* style = new ListPopupStyle;
    style->setParent(&box);
    box.setStyle(style);
    auto* list = new QListView(&box);
    list->setUniformItemSizes(true);
    list->setItemDelegate(new TallRowsDelegate(list));
    box.setView(list);
    // The box's own size is set by the window; measuring every item for a size hint is not needed.
    box.setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
}

} // namespace zelvo::ui
