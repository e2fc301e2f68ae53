#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, AddressSanitizer,
# UndefinedBehaviorSanitizer) and runs each for SECONDS (default 5).
#
#   fuzz/run.sh [SECONDS] [TARGET...]
#
# BUILD (default build-fuzz/) is the build directory. New inputs go to
# CORPUS/<target>/ (default: a temporary directory, removed at the end);
# the seeds in fuzz/corpus/<target>/ are read, never written. An input that
# fails is kept as CORPUS/<target>/crash-* and the script ends with status 1.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-5}
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(option_words_fuzz last_date_fuzz user_handling_fuzz)
build=${BUILD:-build-fuzz}

cmake -S . -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQUILLCOUNT_FUZZ=ON -DQUILLCOUNT_TESTS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target "${targets[@]}" >/dev/null

if [ -n "${CORPUS:-}" ]; then
  corpus=$CORPUS
  mkdir -p "$corpus"
else
  corpus=$(mktemp -d)
  trap 'rm -rf "$corpus"' EXIT
fi

status=0
for target in "${targets[@]}"; do
  mkdir -p "$corpus/$target"
  echo "== $target: ${seconds} s"
  if ! "$build/fuzz/$target" -max_total_time="$seconds" -print_final_stats=1 \
      -artifact_prefix="$corpus/$target/" "$corpus/$target" "fuzz/corpus/$target" 2>"$corpus/$target.log"; then
    status=1
    tail -n 40 "$corpus/$target.log"
    echo "== $target FAILED; the input is in $corpus/$target/"
    trap - EXIT
  fi
  grep -E '^(#[0-9]+ +DONE|Done [0-9]+ runs)|stat::number_of_executed_units|stat::peak_rss_mb' \
    "$corpus/$target.log" || true
done
exit $status
