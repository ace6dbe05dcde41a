#!/usr/bin/env bash
# Makes the pictures and the ring tone of the MMS tests with programs outside
# the project (ImageMagick's convert, abc2midi). The output is committed, so
# the tests need neither program; run this again only to change the files.
set -euo pipefail
cd "$(dirname "$0")"
# 24-bit, 37 pixels wide so that every row carries padding.
convert -size 37x23 gradient:'#ff8000-#0040ff' -type TrueColor BMP3:rgb24.bmp
# 8-bit with a palette.
convert -size 20x16 plasma:red-blue -seed 3 -colors 100 -type Palette BMP3:palette8.bmp
convert -size 32x24 gradient:yellow-green -quality 85 photo.jpg
# Animated, with a transparent background.
convert -size 24x24 -dispose background -delay 20 \
  \( xc:none -fill red -draw 'circle 12,12 12,4' \) \
  \( xc:none -fill blue -draw 'rectangle 4,4 20,20' \) \
  \( xc:none -fill green -draw 'polygon 12,2 22,22 2,22' \) \
  -loop 0 anim.gif
# A few bars of a ring tone.
cat > ring.abc <<'ABC'
X:1
T:Ring
M:4/4
L:1/8
Q:1/4=160
K:C
cegc' gec2 | d f a d' afd2 | cegc' c'gec |]
ABC
abc2midi ring.abc -o ring.mid >/dev/null
rm ring.abc
# A message as an older program saved it: in GBK, a Chinese title, a text
# (its part GBK too) and the animated GIF.
text=$(printf '新年快乐，万事如意' | iconv -f UTF-8 -t GBK | base64 -w 76)
picture=$(base64 -w 76 anim.gif)
cat > gbk-message.xml <<XML
<?xml version="1.0" encoding="GB2312"?>
<ems version="1.0">
  <subject>春节问候</subject>
  <from></from>
  <frame>
    <text name="1.txt">$text</text>
  </frame>
  <frame>
    <img name="2.gif">$picture</img>
  </frame>
</ems>
XML
iconv -f UTF-8 -t GBK gbk-message.xml > gbk-message.ems
rm gbk-message.xml
