#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Renders the hand-drawn SVG pictures in assets/svg/ to the PNG files that the program carries.
# Needs rsvg-convert (Debian package librsvg2-bin) only when a picture is changed: the PNGs are
# committed, so the build itself needs nothing of this.
set -euo pipefail
cd "$(dirname "$0")/.."
svg=assets/svg
render() { # source, target, [width height]
    mkdir -p "$(dirname "$2")"
    if [ $# -gt 2 ]; then
        rsvg-convert -w "$3" -h "$4" -o "$2" "$1"
    else
        rsvg-convert -o "$2" "$1"
    fi
}
for glyph in find findnext save password about quit open close; do
    render "$svg/glyphs/$glyph.svg" "assets/glyphs/$glyph.png"
done
render "$svg/tray.svg" assets/tray.png
for size in 48 64 128 256; do
    render "$svg/zelvo.svg" "assets/icons/zelvo-$size.png" "$size" "$size"
done
cp assets/icons/zelvo-256.png assets/zelvo.png
render "$svg/product.svg" assets/about/product.png
render "$svg/signature.svg" assets/about/signature.png
render "$svg/side.svg" assets/about/side.png
render "$svg/decor.svg" assets/about/decor.png
