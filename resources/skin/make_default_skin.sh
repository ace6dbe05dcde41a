#!/usr/bin/env bash
# Makes "Default.skn", the skin of Meridel's update wizard: a description
# with the window "NormalWindow", the pictures it names, all packed by
# tools/skin-pack. The result is committed beside this script, so a build
# needs neither ImageMagick nor this script; run it again only to change
# the skin:
#
#   resources/skin/make_default_skin.sh [path of skin-pack]
#
# (default build/bin/skin-pack; build it first with
# `cmake --build build --target skin-pack`).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
pack="${1:-$here/../../build/bin/skin-pack}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/images"
cd "$work/images"

# The wizard's window: 474 x 318 outside, a frame of 2 (left), 26 (caption),
# 3 (right) and 3 (bottom) around a 469 x 289 client area.
W=474 H=318 L=2 T=26 R=3 B=3
CW=$((W - L - R)) CH=$((H - T - B))

# Pure magenta (the colour outside the window's outline) rounds the
# caption's two top corners. -strip and fixed PNG types keep the output the
# same from run to run.
png() { convert "${@:1:$#-1}" -strip -define png:exclude-chunks=date,time "${@: -1}"; }

# Caption strip: a blue gradient with a light line under its top edge.
png -size ${W}x${T} gradient:'#3a78c8'-'#1d4f94' \
  -fill '#7fb0ea' -draw "line 3,1 $((W - 4)),1" \
  -fill '#FF00FF' -draw 'point 0,0 point 1,0 point 2,0 point 0,1 point 0,2 point 1,1' \
  -draw "point $((W - 1)),0 point $((W - 2)),0 point $((W - 3)),0 point $((W - 1)),1 point $((W - 1)),2 point $((W - 2)),1" \
  PNG24:caption.png
# The three borders in the caption's darker blue.
png -size ${L}x${CH} xc:'#1d4f94' PNG24:left.png
png -size ${R}x${CH} xc:'#1d4f94' -fill '#153a6e' -draw "line $((R - 1)),0 $((R - 1)),$CH" PNG24:right.png
png -size ${W}x${B} xc:'#1d4f94' -fill '#153a6e' -draw "line 0,$((B - 1)) $W,$((B - 1))" PNG24:bottom.png
# The client area's ground.
png -size ${CW}x${CH} xc:'#f4f7fb' PNG24:client.png

# The close button, 21 x 18, in its normal, hover and down states: a
# rounded square with a white cross, its corners see-through onto the
# caption.
close_button() {  # fill, border, output
  png -size 21x18 xc:none -fill "$1" -stroke "$2" -draw 'roundrectangle 0,0 20,17 3,3' \
    -stroke white -strokewidth 2 -draw 'line 6,5 14,12' -draw 'line 14,5 6,12' PNG32:"$3"
}
close_button '#2b62ad' '#163c70' close-normal.png
close_button '#d9453b' '#8e2019' close-hover.png
close_button '#a1271f' '#5e120d' close-down.png

# The side picture left of the pages: a deep blue gradient with rising
# arrows, stretched to its place by the wizard.
png -size 150x244 gradient:'#2d6fc0'-'#0f2f5e' \
  -fill 'rgba(255,255,255,0.18)' -draw 'circle 120,40 120,110' \
  -fill 'rgba(255,255,255,0.10)' -draw 'circle 20,210 20,290' \
  -fill white -stroke none \
  -draw 'polygon 75,70 105,110 88,110 88,160 62,160 62,110 45,110' \
  -fill 'rgba(255,255,255,0.55)' -draw 'rectangle 45,172 105,180' \
  -fill 'rgba(255,255,255,0.35)' -draw 'rectangle 45,188 105,194' \
  PNG24:side.png

# The progress bar's element: a green bar with a light upper half; the bar
# stretches it to the done part.
png -size 8x16 gradient:'#7ed67a'-'#2e9a3a' -fill 'rgba(255,255,255,0.35)' -draw 'rectangle 0,0 7,6' \
  PNG24:progress.png

# The bottom panel's ground under the buttons.
png -size ${CW}x45 gradient:'#e9eef5'-'#d8e0eb' PNG24:panel.png

cd "$work"
cat > skin.xml <<XML
<?xml version="1.0" encoding="UTF-8"?>
<Skin version="1" bordercolor="#946F1D">
  <Windows>
    <NormalWindow minwidth="$W" minheight="$H" maxwidth="$W" maxheight="$H"
                  leftwidth="$L" topheight="$T" rightwidth="$R" bottomheight="$B">
      <WinBackground>
        <Caption id="Caption" image="images/caption.png" left="0" top="0" width="$W" height="$T"/>
        <Left id="Left" image="images/left.png" left="0" top="$T" width="$L" height="$CH"/>
        <Right id="Right" image="images/right.png" left="$((W - R))" top="$T" width="$R" height="$CH"/>
        <Bottom id="Bottom" image="images/bottom.png" left="0" top="$((H - B))" width="$W" height="$B"/>
        <Client id="Client" image="images/client.png" left="$L" top="$T" width="$CW" height="$CH"/>
      </WinBackground>
      <SysButton>
        <Button id="CloseButton" width="21" height="18" normalimage="images/close-normal.png"
                hoverimage="images/close-hover.png" downimage="images/close-down.png"/>
      </SysButton>
      <Picture id="imgLeft" image="images/side.png" stretch="true"/>
      <Panel id="SknPnlBottom" background="images/panel.png" transparent="false"/>
      <Picture id="BarMain" image="images/progress.png" stretch="true"/>
    </NormalWindow>
  </Windows>
</Skin>
XML

"$pack" "$work" "$here/Default.skn" skin.xml
