#!/usr/bin/env bash
# Draws every icon file of the application from icon.svg. A developer runs this after changing
# the artwork; the outputs are committed, so builds never need the image tools.
#
#   32x32.png 128x128.png 128x128@2x.png   package icons
#   icon.icns                              Apple icon set
#   icon.ico                               Windows icon: 32, 16, 24, 48, 64, 256, each a PNG
#   32x32.rgba                             the ICO's 32 x 32 image as raw RGBA, compiled in as the
#                                          default window icon
#
# Tools: rsvg-convert (librsvg2-bin), convert (imagemagick), png2icns (icnsutils), python3.
set -euo pipefail
cd "$(dirname "$0")"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# One 32-bit RGBA PNG per size, with no metadata chunks so that the bytes depend only on
# the drawing. librsvg writes an opaque picture as RGB, hence the pass through ImageMagick.
render() {
  local size=$1 out=$2
  rsvg-convert --width "$size" --height "$size" icon.svg --output "$work/raw-$size.png"
  convert "$work/raw-$size.png" -strip PNG32:"$out"
}

for size in 16 24 32 48 64 128 256 512; do
  render "$size" "$work/$size.png"
done

cp "$work/32.png" 32x32.png
cp "$work/128.png" 128x128.png
cp "$work/256.png" 128x128@2x.png

png2icns icon.icns "$work/16.png" "$work/32.png" "$work/48.png" "$work/128.png" \
  "$work/256.png" "$work/512.png" >/dev/null

python3 make-ico.py icon.ico "$work/32.png" "$work/16.png" "$work/24.png" "$work/48.png" \
  "$work/64.png" "$work/256.png"

# The window icon comes from the very PNG that is the ICO's first image.
convert "$work/32.png" -depth 8 rgba:32x32.rgba
test "$(stat -c %s 32x32.rgba)" -eq 4096

echo "make-icons.sh: wrote 32x32.png 128x128.png 128x128@2x.png icon.icns icon.ico 32x32.rgba"
