#!/usr/bin/env bash
# Makes the pictures of the crop editor's tests with ImageMagick's convert
# and head; the outputs are committed, so the tests need neither.
#
#   crop-1000x800.jpg       a gradient with a few shapes: turns and cuts show
#   crop-50x50.png          smaller than the editor's frame
#   crop-truncated.jpg      the large JPEG cut off after its first 2000 bytes
set -euo pipefail
cd "$(dirname "$0")"
convert -size 1000x800 gradient:'#2060c0-#f0d040' \
  -fill '#c02020' -draw 'rectangle 60,60 360,260' \
  -fill '#20a040' -draw 'circle 700,550 700,700' \
  -fill white -draw 'polygon 500,80 620,300 380,300' \
  -quality 90 crop-1000x800.jpg
convert -size 50x50 xc:'#ff8000' -fill '#0040ff' -draw 'rectangle 0,0 24,24' crop-50x50.png
head -c 2000 crop-1000x800.jpg > crop-truncated.jpg
