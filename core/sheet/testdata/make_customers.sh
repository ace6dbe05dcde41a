#!/usr/bin/env bash
# Rebuilds the customers.* fixtures from customers.fods (written by hand).
# Needs LibreOffice (Debian libreoffice-calc-nogui), iconv and libxlsxwriter;
# the outputs are committed, so the tests need none of them.
#
#   customers.xls / customers.xlsx   both sheets, by LibreOffice
#   customers.csv                    the first sheet as UTF-8 CSV, by LibreOffice
#   customers-gbk.csv                that CSV in GBK
#   customers-bom.csv                that CSV after a UTF-8 byte-order mark
#   customers-utf16.csv              that CSV in UTF-16 with its byte-order mark
#   one_sheet.xlsx                   a one-sheet workbook by libxlsxwriter
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
profile="file://$work/profile"
cd "$here"
soffice -env:UserInstallation="$profile" --headless --convert-to xls:"MS Excel 97" --outdir "$work" customers.fods
soffice -env:UserInstallation="$profile" --headless --convert-to xlsx:"Calc MS Excel 2007 XML" --outdir "$work" customers.fods
# 44 comma, 34 double quote, 76 UTF-8, 1 from the first line; the first sheet.
soffice -env:UserInstallation="$profile" --headless --convert-to 'csv:Text - txt - csv (StarCalc):44,34,76,1' --outdir "$work" customers.fods
cp "$work/customers.xls" "$work/customers.xlsx" "$work/customers.csv" .
iconv -f UTF-8 -t GBK customers.csv > customers-gbk.csv
{ printf '\xEF\xBB\xBF'; cat customers.csv; } > customers-bom.csv
iconv -f UTF-8 -t UTF-16 customers.csv > customers-utf16.csv
cc -o "$work/one_sheet" make_one_sheet_xlsx.c -lxlsxwriter
"$work/one_sheet" one_sheet.xlsx
