#!/usr/bin/env bash
# Rebuilds the number-list text files from numbers.txt.in with iconv and sed;
# the outputs are committed, so the tests need neither.
#
#   numbers-gbk.txt    the list in GBK (names between the numbers)
#   numbers-crlf.txt   the list in UTF-8 with CR LF line ends
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
cd "$here"
iconv -f UTF-8 -t GBK numbers.txt.in > numbers-gbk.txt
sed 's/$/\r/' numbers.txt.in > numbers-crlf.txt
