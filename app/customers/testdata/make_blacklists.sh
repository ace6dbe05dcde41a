#!/usr/bin/env bash
# Rebuilds the GBK copies of the blacklist import files with iconv; the
# outputs are committed, so the tests need neither.
#
#   blacklist-*.txt.in   the files in UTF-8
#   blacklist-*-gbk.txt  the same files in GBK
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
cd "$here"
for f in blacklist-*.txt.in; do
  iconv -f UTF-8 -t GBK "$f" > "${f%.txt.in}-gbk.txt"
done
