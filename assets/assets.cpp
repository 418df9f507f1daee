// SPDX-License-Identifier: GPL-3.0-or-later
#include "assets.h"

#include <QtGlobal>

// Q_INIT_RESOURCE must be used outside any namespace.
static void initZelvoResources() {
    Q_INIT_RESOURCE(zelvo);
    Q_INIT_RESOURCE(about_form);
}

namespace zelvo::assets {

void InitAssets() {
    static const bool done = (initZelvoResources(), true);
    Q_UNUSED(done);
}

} // namespace zelvo::assets
