#!/usr/bin/env bash
# Makes the demo material's pictures with ImageMagick's convert and takes the
# ring tone of the MMS tests. The output is committed, so the build needs
# neither; run this again only to change the files.
set -euo pipefail
cd "$(dirname "$0")"
# Sizes an MMS frame carries well: a landscape and a portrait picture.
convert -size 176x144 gradient:'#ffd34d-#ff6a3d' -fill '#fff6' -draw 'circle 88,72 88,22' -quality 85 spring.jpg
convert -size 128x160 plasma:'#3fa34d-#1c5fa8' -seed 7 -quality 85 lake.jpg
cp ../../../core/mms/testdata/ring.mid ring.mid
