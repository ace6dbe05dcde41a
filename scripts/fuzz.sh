#!/usr/bin/env bash
# Runs a libFuzzer target for a while: scripts/fuzz.sh TARGET SECONDS, or
# scripts/fuzz.sh all SECONDS for every target in turn (TARGET is the name
# under fuzz/, e.g. xml_tree). Builds the clang fuzz build in build-fuzz/
# (QUILLON_FUZZ_BUILD_DIR to change) first. The runs are for people, not for
# CI: the corpora under fuzz/corpus/ are replayed by the ordinary test run.
# scripts/fuzz.sh build builds every target and runs none, which CI does so
# that the fuzz build cannot break unseen.
#
# The target works on a scratch copy of its corpus, so the committed one
# does not grow; what it found stays in build-fuzz/findings/<target>/:
#   crash-*, timeout-*, oom-*  inputs that broke the target (replay one with
#                              build-fuzz/bin/fuzz_<target> <file>); once
#                              mended, copy it into fuzz/corpus/<target>/
#                              as crash-<what>
#   corpus/                    the grown corpus, to pick new seeds from
# QUILLON_FUZZ_JOBS (default 3) compile jobs; extra arguments after SECONDS
# go to libFuzzer.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if [[ $# -lt 2 && ${1:-} != build ]]; then
  echo "usage: $0 TARGET|all SECONDS [libFuzzer options...]   or   $0 build" >&2
  exit 2
fi
target=$1
seconds=${2:-0}
shift $(($# < 2 ? $# : 2))
build=${QUILLON_FUZZ_BUILD_DIR:-$root/build-fuzz}

"$root/scripts/setup.sh"
# ccache as in build.sh: a fresh clone rebuilds only what changed.
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$root} CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
  export CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-20G}
fi
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  "${launcher[@]}" -DQUILLON_FUZZ=ON >/dev/null
if [[ $target == build ]]; then
  cmake --build "$build" --target fuzz_all --parallel "${QUILLON_FUZZ_JOBS:-3}"
  exit 0
elif [[ $target == all ]]; then
  cmake --build "$build" --target fuzz_all --parallel "${QUILLON_FUZZ_JOBS:-3}"
  mapfile -t targets < <(find "$root/fuzz/corpus" -mindepth 1 -maxdepth 1 -type d -printf '%f\n' | sort)
else
  cmake --build "$build" --target "fuzz_$target" --parallel "${QUILLON_FUZZ_JOBS:-3}"
  targets=("$target")
fi

status=0
for t in "${targets[@]}"; do
  out=$build/findings/$t
  mkdir -p "$out/corpus"
  cp -n "$root/fuzz/corpus/$t/"* "$out/corpus/" 2>/dev/null || true
  echo "fuzz: $t for ${seconds}s; findings in $out"
  # -rss_limit_mb also bounds single allocations; -timeout is per input.
  (cd "$out" && "$build/bin/fuzz_$t" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 \
      -print_final_stats=1 -artifact_prefix="$out/" "$@" corpus) || status=1
done
exit $status
