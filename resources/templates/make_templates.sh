#!/usr/bin/env bash
# Rebuilds ModalCustInfo.xls, the customer import's template, from
# ModalCustInfo.fods. Needs LibreOffice (Debian libreoffice-calc-nogui);
# the .xls is committed and built into the program, so builds need none.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
soffice -env:UserInstallation="file://$work/profile" --headless --convert-to xls:"MS Excel 97" \
  --outdir "$work" "$here/ModalCustInfo.fods"
cp "$work/ModalCustInfo.xls" "$here/"
