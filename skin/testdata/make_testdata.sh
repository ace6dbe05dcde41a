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

# The skin of the button and form tests ("frame-skin"): a window skin
# "NormalWindow" of design size 400 x 300 with a rounded caption (magenta
# outside its corners), system buttons, and elements of every kind the form
# creates. Button pictures are rounded bars, so that their slices show.
F=frame-skin/images
button() {  # name fill stroke width height
  convert -size "$4x$5" xc:none -fill "$2" -stroke "$3" \
    -draw "roundrectangle 0,0 $(($4 - 1)),$(($5 - 1)) 6,6" \
    -define png:color-type=6 PNG32:"$F/$1.png"
}
button btn-normal '#4A7BD0' '#20407A' 60 24
button btn-hover '#7AA5F0' '#20407A' 60 24
button btn-down '#2A4F98' '#102040' 60 24
button btn-select '#F0A030' '#905000' 60 24
button btn-disabled '#B0B0B0' '#808080' 60 24
button btn-default '#40B060' '#206030' 60 24
button win-normal '#D0D8E8' '#506080' 40 20
button win-hover '#E8F0FF' '#506080' 40 20
button win-down '#A0B0D0' '#304060' 40 20
button win-select '#F8D080' '#906020' 40 20
button small-normal '#4A7BD0' '#20407A' 16 16
button small-disabled '#B0B0B0' '#808080' 16 16
convert -size 16x16 xc:none -fill '#FFD000' -stroke '#806000' -draw 'circle 7,7 7,1' \
  -define png:color-type=6 PNG32:"$F/glyph.png"
for b in close max restore min custom; do
  case $b in close) c='#D04040' ;; max) c='#40A040' ;; restore) c='#40A0A0' ;; min) c='#A0A040' ;; *) c='#8060C0' ;; esac
  convert -size 20x18 xc:"$c" -fill white -draw 'rectangle 6,8 13,9' -strip PNG24:"$F/sys-$b.png"
  convert -size 20x18 xc:"$c" -fill '#FFFF80' -draw 'rectangle 4,6 15,11' -strip PNG24:"$F/sys-$b-hover.png"
  convert -size 20x18 xc:black -fill "$c" -draw 'rectangle 1,1 19,17' -strip PNG24:"$F/sys-$b-down.png"
done
# The caption: a blue bar with rounded top corners, magenta outside them.
convert -size 400x30 xc:'#FF00FF' -fill '#2050A0' -draw 'roundrectangle 0,0 399,40 8,8' \
  -fill '#3868B8' -draw 'rectangle 8,2 391,12' -strip -type TrueColor PNG24:"$F/caption.png"
convert -size 400x300 gradient:'#F4F6FA'-'#C8D4E8' -fill none -stroke '#2050A0' \
  -draw 'rectangle 0,0 399,299' -strip PNG24:"$F/back.png"
convert -size 64x32 xc:'#E0A020' -fill '#603000' -draw 'circle 16,16 16,4' -strip PNG24:"$F/logo.png"
convert -size 120x80 xc:'#E8ECF4' -strip PNG24:"$F/panel.png"
# 8 x 4 PNG, one green, for the progress bar's element picture.
convert -size 8x4 xc:'#20C040' -strip PNG24:element.png
