#!/usr/bin/env bash
# Sets up the machine, builds everything and starts the updater, Meridel,
# in a manual run with its wizard on a scratch program folder
# (build/updater-demo): the provider simulator serves a demo update for it,
# published by tools/update-publish and signed with a key made for the
# demo, whose public half the folder's "IMServerCfg.db" names. Without a
# display Meridel runs under xvfb-run, and screenshots of the wizard's
# pages are written first.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
"$root/scripts/build.sh"
build=${QUILLON_BUILD_DIR:-$root/build}
bin=$build/bin
home=$build/updater-demo
updates=$build/updater-demo-server

rm -rf "$home" "$updates"
mkdir -p "$home" "$updates/files"
cp "$bin/quillon" "$bin/Meridel" "$bin/libKZCommon.so" "$home/"
# The modules quillon and Meridel open at a feature's first use (pictures,
# ring tones, provider pages, the HTTP transport with the digests that check
# downloads, unpacking, .xlsx exports) belong beside them.
cp "$bin"/libquillon_pictures.so "$bin"/libquillon_ring_tones.so "$bin"/libquillon_web_views.so \
  "$bin"/libquillon_http.so "$bin"/libquillon_archive.so "$bin"/libquillon_xlsx_writer.so "$home/"
cp -r "$bin/Skin" "$home/"

# The demo update: one new file for the program folder, in a zip.
version=9.9.9.9
printf 'Installed by the demo update %s.\r\n' "$version" >"$updates/files/UpdateDemo.txt"
(cd "$updates/files" && zip -q -X ../demo.zip UpdateDemo.txt)
# Size and CRC-32 (signed, as the file list writes it; gzip's trailer holds it).
sums() {
  local size crc
  size=$(stat -c %s "$1")
  crc=$(gzip -c "$1" | tail -c 8 | head -c 4 | od -An -tu4 | tr -d ' ')
  ((crc > 2147483647)) && crc=$((crc - 4294967296))
  echo "Size: $size; CRC: $crc;"
}

source "$root/scripts/simulator.sh"
start_simulator run-updater --files "$updates"
server=http://127.0.0.1:$port/files/

cat >"$updates/FileList.inf" <<LIST
[Infos]
Ver=$version
[DownloadFiles]
ID: demo; Src: {defserver}demo.zip; DstName: demo.zip; UnzipDir: {tmpupdate}demo; $(sums "$updates/demo.zip")
[DestFiles]
Src: UpdateDemo.txt; DestName: {app}UpdateDemo.txt; $(sums "$updates/files/UpdateDemo.txt") Flag: OverWrite; DownloadID: demo;
LIST
cat >"$updates/VerInfo.inf" <<INFO
[Infos]
Ver=$version
AppName=Quillon $version
FileListURL=${server}FileList.inf
UpdateMemoDetailCount=1
UpdateMemoDetail1=The demo update adds UpdateDemo.txt to the program folder.
[DownloadServers]
Server1=$server
INFO
key=$(umask 077 && "$root/tools/update-publish/update-publish" --new-key "$updates/demo-key.pem")
"$root/tools/update-publish/update-publish" --sign "$updates/demo-key.pem" "$updates" >/dev/null

"$bin/quillon-demo-home" "$home" "http://127.0.0.1:$port" "$key" >/dev/null
echo "run-updater: the demo update $version is served at $server; the program folder is $home"
args=("$home/quillon" 0 manual "${server}VerInfo.inf" DEBUG)
unset QUILLON_HOME
if [[ -n ${DISPLAY:-} || -n ${WAYLAND_DISPLAY:-} ]]; then
  "$home/Meridel" "${args[@]}"
else
  if QT_QPA_PLATFORM=offscreen "$bin/updater_wizard_test" --gtest_filter='Wizard.Screenshots' >/dev/null 2>&1; then
    echo "run-updater: no display; the wizard's pages are in $build/screenshots (update-wizard-*.png)"
  else
    echo "run-updater: the screenshots could not be made; $bin/updater_wizard_test --gtest_filter=Wizard.Screenshots says why" >&2
  fi
  echo "run-updater: no display; Meridel runs headless under xvfb-run (Ctrl+C ends it)"
  xvfb-run -a "$home/Meridel" "${args[@]}"
fi
echo "run-updater: the log is $home/SMSUpdateLog.log"
