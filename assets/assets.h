// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace zelvo::assets {

// Registers the program's pictures (":/zelvo/...") and the About form's stored data
// (":/zelvo/about/about.form"). They live in a static library, so a program must call this once before
// it uses them; later calls do nothing.
void InitAssets();

} // namespace zelvo::assets
