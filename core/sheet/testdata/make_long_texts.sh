#!/usr/bin/env bash
# Rebuilds long-texts.xls, long-text-cut.xls and long-formula.xls: cells of
# long text, as LibreOffice writes them to the .xls format from CSV and
# from long-formula.fods (Debian libreoffice-calc-nogui). The outputs are
# committed, so the tests need no LibreOffice. Their long texts run through
# more than two records: of the shared strings, or of a formula's result.
#
#   long-texts.xls      A1 "text", B1 "n"
#                       A2 32767 times "y" (the most a cell holds), B2 1
#                       A3 5000 times "a", then 4000 times "中", B3 2
#                       A4 "short", B4 3.5
#   long-text-cut.xls   A1 "text"
#                       A2 8000 times "a", then 2000 times "中"
#                       A3 3000 times "中", then 7000 times "b"
#   long-formula.xls    A1 =REPT("x";20000), B1 "after"
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 - "$work" <<'PY'
import csv, sys
long_texts = [["text", "n"], ["y" * 32767, "1"], ["a" * 5000 + "中" * 4000, "2"], ["short", "3.5"]]
cut = [["text"], ["a" * 8000 + "中" * 2000], ["中" * 3000 + "b" * 7000]]
for name, rows in (("long-texts", long_texts), ("long-text-cut", cut)):
    with open(f"{sys.argv[1]}/{name}.csv", "w", newline="", encoding="utf-8") as f:
        csv.writer(f).writerows(rows)
PY
# 44 comma, 34 double quote, 76 UTF-8, 1 from the first line.
soffice -env:UserInstallation="file://$work/profile" --headless --convert-to xls:"MS Excel 97" \
  --infilter=CSV:44,34,76,1 --outdir "$work" "$work/long-texts.csv" "$work/long-text-cut.csv" >/dev/null
soffice -env:UserInstallation="file://$work/profile" --headless --convert-to xls:"MS Excel 97" \
  --outdir "$work" "$here/long-formula.fods" >/dev/null
cp "$work/long-texts.xls" "$work/long-text-cut.xls" "$work/long-formula.xls" "$here/"
