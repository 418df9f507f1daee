#include "ui/list_popup.h"

#include <QApplication>
#include <QComboBox>
#include <QListView>
#include <QProxyStyle>
#include <QStyleFactory>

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

} // namespace

void UseListPopup(QComboBox& box) {
    auto* style = new ListPopupStyle;
    style->setParent(&box);
    box.setStyle(style);
    auto* list = new QListView(&box);
    list->setUniformItemSizes(true);
    box.setView(list);
    // The box's own size is set by the window; measuring every item for a size hint is not needed.
    box.setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
}

} // namespace zelvo::ui
