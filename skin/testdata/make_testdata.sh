#!/usr/bin/env bash
# Makes the pictures and descriptions the skin tests read. Their output is
# committed beside this script, so the tests need neither tool; run it again
# (ImageMagick's convert, iconv from libc-bin) only to change a file.
set -euo pipefail
cd "$(dirname "$0")"

# 16 x 16 PNG with an alpha channel: left half opaque red, right half blue
# at half opacity.
convert -size 16x16 xc:none \
  -fill 'rgba(255,0,0,1)' -draw 'rectangle 0,0 7,15' \
  -fill 'rgba(0,0,255,0.5)' -draw 'rectangle 8,0 15,15' \
  -define png:color-type=6 PNG32:alpha.png

# 16 x 16 JPEG, one green.
convert -size 16x16 xc:'#00C000' -quality 100 photo.jpg

# 16 x 16 BMP 3, 24-bit: blue with a magenta 8 x 8 square at (4, 4).
convert -size 16x16 xc:'#0000FF' -fill '#FF00FF' -draw 'rectangle 4,4 11,11' \
  -type TrueColor BMP3:magenta.bmp

# A skin description in GBK, made from its UTF-8 form.
iconv -f UTF-8 -t GBK description-utf8.xml > description-gbk.xml

# A plain skin: a description, two PNG pictures, and a 32 x 32 cursor whose
# hot spot is (5, 9).
convert -size 20x10 xc:'#FF0000' -strip PNG24:plain-skin/images/ok.png
convert -size 8x8 xc:'#0000FF' -strip PNG24:plain-skin/images/top.png
convert -size 32x32 xc:none -fill 'rgba(0,128,0,1)' -draw 'polygon 5,9 30,20 15,30' \
  -define png:color-type=6 PNG32:hand.png
icotool -c --cursor --hotspot-x=5 --hotspot-y=9 -o plain-skin/hand.cur hand.png
rm hand.png

# 8 x 4 PNG, one green, for the progress bar's element picture.
convert -size 8x4 xc:'#20C040' -strip PNG24:element.png
