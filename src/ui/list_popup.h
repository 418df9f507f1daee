// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

class QComboBox;

namespace zelvo::ui {

// Makes a combo box drop down a plain list below itself: as wide as the box, at most its
// maxVisibleItems rows, all of one height (one that fits the taller scripts). Styles that open a menu-like popup
// instead (Fusion does) ignore the row limit, widen it to the longest item and measure every item each time it opens,
// which takes long with many items.
void UseListPopup(QComboBox& box);

} // namespace zelvo::ui
