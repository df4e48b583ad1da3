#!/bin/sh
# Draws the three button glyph strips with ImageMagick and renders the program icon sizes.
#
# Each strip is 32 x 16: the left 16 x 16 glyph is for normal use, the right one for a disabled
# button. The background is fully transparent and the bottom-left pixel is kept clear of every
# glyph, so a reader that takes the bottom-left colour as the transparent colour gets the same
# picture as one that uses the alpha channel.
#
# Usage: sh resources/make-glyphs.sh   (writes next to this script)
# Needs: ImageMagick's convert; rsvg-convert (librsvg2-bin) for the icon sizes.
set -eu
cd "$(dirname "$0")"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Leave out time stamps so a rerun gives byte-identical files; always write 8-bit RGBA.
png() {
    convert "$1" -strip -define png:exclude-chunks=date,time "PNG32:$2"
}

# The disabled glyph is the same shape in two greys.
disabled_fill="#b4b4b4"
disabled_edge="#8c8c8c"

# Shapes are drawn this many times larger without smoothing and then averaged down, so each
# pixel's coverage is exact and straight edges on whole coordinates stay sharp.
supersample=8

# Each shape function prints ImageMagick draw primitives on a 16 x 16 grid in which pixel (i, j)
# covers [i, i + 1) x [j, j + 1). $1 is the fill colour and $2 the darker edge colour.

# Pause: two upright bars.
pause_shape() {
    echo "fill $2 rectangle 3,2 7,14 rectangle 9,2 13,14"
    echo "fill $1 rectangle 4,3 6,13 rectangle 10,3 12,13"
}

# Play: a triangle pointing right over the same triangle shrunk by 1.1 about its incentre.
play_shape() {
    echo "fill $2 polygon 4,2 4,14 13.5,8"
    echo "fill $1 polygon 5.1,4 5.1,12 11.44,8"
}

# Exit: a bold cross, a wide stroke in the edge colour under a narrower one in the fill.
cross_shape() {
    echo "stroke-linecap round stroke $2 stroke-width 3.6 line 4,4 12,12 line 12,4 4,12"
    echo "stroke $1 stroke-width 1.6 line 4,4 12,12 line 12,4 4,12"
}

# glyph SHAPE FILL EDGE OUTPUT: draws one 16 x 16 glyph.
glyph() {
    big=$((16 * supersample))
    # ImageMagick puts pixel centres on whole numbers; shift by half a pixel to use corners.
    convert -size "${big}x${big}" xc:none +antialias -stroke none \
        -draw "translate -0.5,-0.5 scale $supersample,$supersample $($1 "$2" "$3")" \
        -scale 16x16 "PNG32:$4"
}

# glyph_strip OUTPUT SHAPE FILL EDGE: the normal glyph left of the disabled one.
glyph_strip() {
    glyph "$2" "$3" "$4" "$work/normal.png"
    glyph "$2" "$disabled_fill" "$disabled_edge" "$work/disabled.png"
    convert "$work/normal.png" "$work/disabled.png" -background none +append "$work/strip.png"
    png "$work/strip.png" "$1"
}

glyph_strip freeze.png pause_shape "#3d82d1" "#1d4e8f"
glyph_strip unfreeze.png play_shape "#36b04a" "#1d6e2a"
glyph_strip exit.png cross_shape "#e2463a" "#9c2219"

# Icon sizes for the window, the hicolor theme and the Windows icon file.
sizes="16 32 48 64 128 256"
for size in $sizes; do
    rsvg-convert -w "$size" -h "$size" quenmara.svg -o "$work/icon.png"
    png "$work/icon.png" "quenmara-$size.png"
done
# shellcheck disable=SC2046
convert $(for size in $sizes; do echo "quenmara-$size.png"; done) quenmara.ico
