#!/usr/bin/env bash
# Remakes docs/sample-bulletin.png: a fresh sample BBS, one run of quillcount
# with the sample's rules, and the ANSI bulletin rendered by ansilove
# (Debian package ansilove) in the 80x25 code page 437 font.
#
#   docs/render-bulletin.sh [BUILD_DIR]      (default: build)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
command -v ansilove >/dev/null || { echo "needs ansilove: apt-get install ansilove" >&2; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
"$build/make-sample-bbs" "$work" >/dev/null
(cd "$work" && "$build/quillcount" Ram3 Llow10 Lnor20 Lvip50 FnorD4 FlowC5 Del30 Kil5 >/dev/null 2>&1)
ansilove -q -f 80x25 -c 80 -R 2 -o "$root/docs/sample-bulletin.png" "$work/quills.ans"
echo "wrote $root/docs/sample-bulletin.png"
