#!/usr/bin/env bash
# Makes sample-run/ afresh with make-sample-bbs, runs quillcount there with
# the rules the sample is made for, and shows the console, the two bulletins
# and RATIO.LOG converted from code page 437 to UTF-8.
#
#   tools/demo.sh [BUILD_DIR]      (default: build)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
run="$root/sample-run"

rm -rf "$run"
mkdir "$run"
"$build/make-sample-bbs" "$run"
cd "$run"
status=0
"$build/quillcount" Ram3 Llow10 Lnor20 Lvip50 FnorD4 FlowC5 Del30 Kil5 Log || status=$?
echo
for file in quills.asc quills.ans RATIO.LOG; do
  printf '\n===== %s =====\n' "$file"
  # Control bytes (the title's 0x0B, the closing 0x01) would move the
  # terminal's cursor: shown as ?, as the README's preview does. The ANSI
  # bulletin begins by clearing the screen; shown here without that
  # sequence, so that what came before stays in view.
  tr '\000-\011\013\014\016-\032\034-\037\177' '[?*]' <"$file" | iconv -f CP437 -t UTF-8 |
    sed 's/\x1b\[2J//g'
  printf '\033[0m\n'
done
echo
echo "quillcount exited with status $status; the files are in $run"
exit "$status"
