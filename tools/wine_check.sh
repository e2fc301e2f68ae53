#!/usr/bin/env bash
# The Windows build against the Linux build, night by night: each night is
# made on a fresh sample BBS (make-sample-bbs of the Linux build), run once
# by the Linux quillcount and once, on the same bytes in the same place, by
# quillcount.exe under wine. Every file the nights leave, standard output
# and the console channel must be byte for byte the same (the console's
# date and time and the BBS directory's name in the form each system
# writes it stand aside), and so must the exit status.
#
#   tools/wine_check.sh [LINUX_BUILD_DIR] [WINDOWS_BUILD_DIR]   (default: build build-win)
#
# Wine needs no display for a console program. Its prefix is made in a
# temporary directory unless WINEPREFIX is set; either way the check runs
# one wine server of its own in it from start to end.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
linux="$(cd "${1:-$root/build}" && pwd)"
windows="$(cd "${2:-$root/build-win}" && pwd)"
for need in "$linux/quillcount" "$linux/make-sample-bbs" "$linux/make-bench-bbs" \
  "$linux/quillcount-step-fault" "$windows/quillcount.exe" "$windows/quillcount-step-fault.exe"; do
  [ -x "$need" ] || [ -f "$need" ] || { echo "wine_check: $need is missing" >&2; exit 2; }
done
wine=$(command -v wine64 || command -v wine || true)
[ -n "$wine" ] || { echo "wine_check: wine is not installed" >&2; exit 2; }
wineserver=$(command -v wineserver64 || command -v wineserver || true)
[ -n "$wineserver" ] || { echo "wine_check: wineserver is not installed" >&2; exit 2; }

work=$(mktemp -d)
export WINEPREFIX="${WINEPREFIX:-$work/prefix}" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# One wine server for the whole check, kept running between the starts: a
# server that ends a few seconds after the last program can be going away
# just as the next start connects to it, and that start then dies ("wine
# client error: recvmsg: Connection reset by peer"). It is the check's own
# (a given WINEPREFIX must have no server running), ended on every way out
# of the check and waited for, so that nothing of the check outlives it.
trap 'rm -rf "$work"' EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM
mkdir -p "$WINEPREFIX"
server=0
"$wineserver" -p || server=$?
if [ "$server" -ne 0 ]; then
  [ "$server" -ne 2 ] || echo "wine_check: a wine server already runs for $WINEPREFIX" >&2
  echo "wine_check: wineserver -p did not start a wine server of the check's own" >&2
  exit 2
fi
trap '"$wineserver" -k 2>/dev/null || true; "$wineserver" -w 2>/dev/null || true; rm -rf "$work"' EXIT
# Both builds read the same local time.
export TZ=UTC
unset DISPLAY

# The prefix is made at wine's first start: done here, once, so that no
# night's output holds wine's own first-start lines.
if ! "$wine" "$windows/quillcount.exe" --version >"$work/version.out" 2>"$work/version.err"; then
  cat "$work/version.err" >&2
  echo "wine_check: quillcount.exe --version did not run under wine" >&2
  exit 1
fi
"$linux/quillcount" --version >"$work/version.linux"
cmp -s "$work/version.out" "$work/version.linux" || {
  diff "$work/version.linux" "$work/version.out" >&2 || true
  echo "wine_check: --version differs" >&2
  exit 1
}

# The unit tests built for Windows (-DQUILLCOUNT_WINE_TESTS=ON), when they
# are there.
if [ -f "$windows/quillcount_win32_tests.exe" ]; then
  echo "== the Windows unit tests under wine"
  (cd "$work" && "$wine" "$windows/quillcount_win32_tests.exe" >"$work/unit.out" 2>&1) || {
    cat "$work/unit.out"
    echo "wine_check: the Windows unit tests failed" >&2
    exit 1
  }
  grep -aE '^\[  PASSED  \]' "$work/unit.out"
fi

rules=(Ram3 Llow10 Lnor20 Lvip50 FnorD4 FlowC5 Del30 Kil5 Log)
night="$work/night"  # where both builds run, so that both name the same directory

# A CONFIG.RA whose text path is $1 (as CONFIG.RA holds it: backslashes).
config_with_text_path() {
  python3 - "$night/CONFIG.RA" "$1" <<'EOF'
import sys
path, text = sys.argv[1], sys.argv[2].encode()
data = bytearray(open(path, 'rb').read())
data[812] = len(text)
data[813:813 + len(text)] = text
open(path, 'wb').write(bytes(data))
EOF
}

# The console with the run's date and time and the directory's name made
# the same for both systems: the name as each writes it, quoted once for
# sed, which then does it all in one start per file.
ere_quoted() { printf '%s' "$1" | LC_ALL=C sed -E 's/[][\\.*^$/+?(){}|]/\\&/g'; }
night_ere=$(ere_quoted "$night")
night_windows_ere=$(ere_quoted "Z:$(printf '%s' "$night" | tr '/' '\\')")
comparable() {
  LC_ALL=C sed -E -e 's/[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}/YYYY-MM-DD hh:mm:ss/g' \
    -e "s/$night_windows_ere/DIR/g" -e "s/$night_ere/DIR/g" "$1"
}

# Whether two BBS directories hold the same files byte for byte. A swap
# journal a stopped night keeps names each file by the numbers of its
# system (device, inode, times), and its closing checksum covers them:
# those stand aside, every other byte of it counts.
# A journal's words with the stamps left out, and the sum of the night's
# record, which holds the clock's own fields (record_words).
journal_words() {
  sed -E 's/ file( [0-9]+)+( sum [0-9a-f]+)?$/ file STAMP\2/; s/^end [0-9a-f]+$/end CHECKSUM/' "$1" |
    sed -E 's/^(name QCNIGHT\.TXT[^ ]* file STAMP) sum [0-9a-f]+$/\1 sum (record)/'
}
# The night's record with what is the clock's own left out: when the night
# ran, and the live files' modification times (Windows keeps them to 100 ns).
record_words() {
  sed -E 's/^night: .*/night: (time)/; s/, modified [0-9.]+$/, modified (time)/' "$1"
}
same_files() {
  local journal=quillcount.journal record
  diff -r -x "$journal" -x 'QCNIGHT.TXT*' "$1" "$2" || return 1
  for record in QCNIGHT.TXT QCNIGHT.TXT.qc-new; do
    [ -e "$1/$record" ] || [ -e "$2/$record" ] || continue
    [ -f "$1/$record" ] && [ -f "$2/$record" ] &&
      diff <(record_words "$1/$record") <(record_words "$2/$record") || return 1
  done
  [ -e "$1/$journal" ] || [ -e "$2/$journal" ] || return 0
  [ -f "$1/$journal" ] && [ -f "$2/$journal" ] && diff <(journal_words "$1/$journal") <(journal_words "$2/$journal")
}

# A start under wine: its standard output and error to OUT and ERR.
wine_run() {  # OUT ERR PROGRAM [ARGS...], in the current directory
  local out="$1" err="$2"
  shift 2
  "$wine" "$@" >"$out" 2>"$err"
}

# One night: $1 its name, $2 the setup (a shell function run in the BBS
# directory), the rest the words given to the two programs. With
# own_nights above 0, each build first runs that many nights of its own
# (own_words) on its copy: a night's record holds the modification times
# of the files it read as its own system shows them (Windows to 100 ns), so
# a generation kept by the other build's night is none of its own.
linux_program="$linux/quillcount"
windows_program="$windows/quillcount.exe"
own_nights=0
own_words=(Ram5 Log --keep=3)
failed=0
nights=0
try_night() {
  local name="$1" setup="$2"
  shift 2
  nights=$((nights + 1))
  rm -rf "$night" "$work/setup" "$work/linux" "$work/windows"
  "$linux/make-sample-bbs" "$night" >/dev/null
  (cd "$night" && "$setup")
  cp -a "$night" "$work/setup"
  local linux_status=0 windows_status=0 i
  for ((i = 0; i < own_nights; i++)); do
    (cd "$night" && "$linux/quillcount" "${own_words[@]}" >/dev/null 2>&1) || true
  done
  (cd "$night" && "$linux_program" "$@" >"$work/linux.out" 2>"$work/linux.err") || linux_status=$?
  mv "$night" "$work/linux"
  cp -a "$work/setup" "$night"
  for ((i = 0; i < own_nights; i++)); do
    (cd "$night" && wine_run "$work/windows.out" "$work/windows.err" "$windows/quillcount.exe" "${own_words[@]}") ||
      true
  done
  (cd "$night" && wine_run "$work/windows.out" "$work/windows.err" "$windows_program" "$@") ||
    windows_status=$?
  mv "$night" "$work/windows"
  local problems=()
  [ -s "$work/linux.err" ] || [ -s "$work/linux.out" ] || problems+=("the Linux run said nothing")
  [ "$linux_status" -eq "$windows_status" ] ||
    problems+=("status $windows_status under wine, $linux_status on Linux")
  same_files "$work/linux" "$work/windows" >"$work/files.diff" 2>&1 || problems+=("the files differ")
  cmp -s <(comparable "$work/linux.out") <(comparable "$work/windows.out") ||
    problems+=("standard output differs")
  cmp -s <(comparable "$work/linux.err") <(comparable "$work/windows.err") ||
    problems+=("the console differs")
  if [ ${#problems[@]} -eq 0 ]; then
    printf 'same   %-44s status %d\n' "$name" "$linux_status"
    return
  fi
  failed=$((failed + 1))
  printf 'DIFFER %-44s %s\n' "$name" "$(IFS=';'; echo "${problems[*]}")"
  cat "$work/files.diff"
  diff <(comparable "$work/linux.out") <(comparable "$work/windows.out") || true
  diff <(comparable "$work/linux.err") <(comparable "$work/windows.err") || true
}

as_made() { :; }
no_usersxi() { rm USERSXI.BBS; }
no_config() { rm CONFIG.RA; }
maint_tmp() { printf 'left over' >MAINT.TMP; }
directory_at_bak() { mkdir USERS.BAK; }
directory_at_staged() { mkdir LASTREAD.BAK.qc-new; }
leftover() { printf 'x' >USERS.BAK.qc-new; }
stray_journal() { printf 'no journal of ours\n' >quillcount.journal; }
cut_companion() { head -c 5000 USERSXI.BBS >x && mv x USERSXI.BBS; }
text_dir() { mkdir txt && config_with_text_path 'txt\'; }
text_dir_missing() { config_with_text_path 'txt\'; }
drive_path() { config_with_text_path 'C:\BBS\TXT\'; }
second_night() { "$linux/quillcount" "${rules[@]}" >/dev/null 2>&1; }
qckept_file() { second_night && printf 'x' >QCKEPT; }

echo "== nights under wine against the Linux build"
try_night "the sample night" as_made "${rules[@]}"
try_night "the sample night, dry run" as_made --dry-run "${rules[@]}"
try_night "a second night (USERS.BAK replaced)" second_night "${rules[@]}"
try_night "--restore after a night" second_night --restore
try_night "bulletins in txt\\" text_dir "${rules[@]}"
try_night "the guard" as_made --max-delete=1 "${rules[@]}"
try_night "the guard, dry run" as_made --dry-run --max-delete=1 "${rules[@]}"
try_night "no USERSXI.BBS" no_usersxi "${rules[@]}"
try_night "no CONFIG.RA" no_config "${rules[@]}"
try_night "USERSXI.BBS cut short" cut_companion "${rules[@]}"
try_night "MAINT.TMP" maint_tmp "${rules[@]}"
try_night "MAINT.TMP, dry run" maint_tmp --dry-run "${rules[@]}"
try_night "a directory at USERS.BAK (no rename to it)" directory_at_bak "${rules[@]}"
try_night "a directory at a staged name" directory_at_staged "${rules[@]}"
try_night "a leftover of a killed run" leftover "${rules[@]}"
try_night "a journal that matches nothing" stray_journal "${rules[@]}"
try_night "a bulletin directory not there" text_dir_missing "${rules[@]}"
try_night "a DOS drive in the text path" drive_path "${rules[@]}"
try_night "a usage error" as_made Ram3 --bogus
# Three gentler nights of each build's own keeping three: a .BAK
# generation and two in QCKEPT, so that the night keeps a third and prunes
# the oldest.
own_nights=3
try_night "a keeping night (one kept, one pruned)" as_made --keep=3 "${rules[@]}"
own_nights=0
try_night "a keeping night, QCKEPT a file" qckept_file --keep=3 "${rules[@]}"

# CONFIG.RA's text path with a drive letter, used as written: under wine
# C: is the prefix's drive_c. The bulletins there are those the Linux
# build writes beside the user base on the same night.
nights=$((nights + 1))
rm -rf "$night" "$work/linux" "$WINEPREFIX/drive_c/QCTXT"
"$linux/make-sample-bbs" "$night" >/dev/null
(cd "$night" && "$linux/quillcount" "${rules[@]}" >/dev/null 2>&1) || true
mv "$night" "$work/linux"
"$linux/make-sample-bbs" "$night" >/dev/null
(cd "$night" && config_with_text_path 'C:\QCTXT\')
mkdir "$WINEPREFIX/drive_c/QCTXT"
drive_status=0
(cd "$night" && wine_run "$work/drive.out" "$work/drive.err" "$windows/quillcount.exe" "${rules[@]}") ||
  drive_status=$?
if [ "$drive_status" -eq 0 ] && cmp -s "$work/linux/quills.asc" "$WINEPREFIX/drive_c/QCTXT/quills.asc" &&
    cmp -s "$work/linux/quills.ans" "$WINEPREFIX/drive_c/QCTXT/quills.ans" &&
    [ ! -e "$night/quills.asc" ]; then
  printf 'same   %-44s status %d\n' 'bulletins in C:\QCTXT\ (a drive letter)' "$drive_status"
else
  failed=$((failed + 1))
  printf 'DIFFER %-44s status %d\n' 'bulletins in C:\QCTXT\ (a drive letter)' "$drive_status"
fi
echo "wine_check: $((nights - failed)) of $nights nights the same under wine"

# Each step of the night failed in turn (quillcount-step-fault fail N:
# EACCES from that create, rename, link, removal or directory sync) on
# Linux and under wine: the same status, files and channels on both, the
# undo of the swap included.
echo "== each step failed in turn, under wine against the Linux build"
fail_sweep() {
  local name="$1" setup="$2" n=1
  while :; do
    try_night "$name, step $n failed" "$setup" fail "$n" "${rules[@]}"
    grep -aq 'failed at step' "$work/linux.err" || break
    n=$((n + 1))
  done
}
linux_program="$linux/quillcount-step-fault"
windows_program="$windows/quillcount-step-fault.exe"
fail_sweep "the sample night" as_made
fail_sweep "a second night" second_night
nightly_rules=("${rules[@]}")
rules=(--keep=3 "${nightly_rules[@]}")
own_nights=3
fail_sweep "a keeping night" as_made
own_nights=0
rules=("${nightly_rules[@]}")
linux_program="$linux/quillcount"
windows_program="$windows/quillcount.exe"
echo "wine_check: $((nights - failed)) of $nights nights the same under wine, the failed steps included"

# The night sent its interrupt at each step in turn (quillcount-step-fault
# interrupt N: SIGINT on Linux, Ctrl+C at its console under wine): before
# the commit it stops with every file as before, during the commit it
# waits for the swap; on both systems the same status, the same files and
# the same outcome line. Under wine the console is a terminal of its own
# (Ctrl+C needs one) and the console channel a file, so that the outcome
# line is read as the program wrote it: in the terminal's bytes it was now
# and then missing after a night that ended by the signal.
echo "== interrupted at each step in turn, under wine against the Linux build"
interrupted=0
interrupt_failed=0
# The last outcome line's words and status, the date and time left out.
outcome_line() {
  grep -aoE 'quillcount: [^(]*\(status [0-9]+\)' "$1" | tail -n 1 || true
}
interrupt_sweep() {
  local name="$1" setup="$2" n=1
  while :; do
    rm -rf "$night" "$work/setup" "$work/linux" "$work/windows"
    "$linux/make-sample-bbs" "$night" >/dev/null
    (cd "$night" && "$setup")
    cp -a "$night" "$work/setup"
    local linux_status=0 windows_status=0
    (cd "$night" && "$linux/quillcount-step-fault" interrupt "$n" "${rules[@]}" >"$work/linux.out" \
      2>"$work/linux.err") || linux_status=$?
    grep -aq 'interrupted at step' "$work/linux.err" || break
    interrupted=$((interrupted + 1))
    mv "$night" "$work/linux"
    cp -a "$work/setup" "$night"
    windows_status=0
    (cd "$night" && python3 "$root/tools/run_in_pty.py" --stderr "$work/windows.err" "$work/windows.out" \
      "$wine" "$windows/quillcount-step-fault.exe" interrupt "$n" "${rules[@]}") || windows_status=$?
    mv "$night" "$work/windows"
    local said_linux said_windows
    said_linux=$(outcome_line "$work/linux.err")
    said_windows=$(outcome_line "$work/windows.err")
    if [ "$linux_status" -ne "$windows_status" ] || [ "$said_linux" != "$said_windows" ] ||
        ! same_files "$work/linux" "$work/windows" >"$work/files.diff" 2>&1; then
      interrupt_failed=$((interrupt_failed + 1))
      echo "DIFFER $name, interrupted at step $n: status $windows_status under wine, $linux_status on Linux"
      printf '  outcome under wine: %s\n  outcome on Linux:   %s\n' "$said_windows" "$said_linux"
      cat "$work/files.diff"
    fi
    n=$((n + 1))
  done
  echo "interrupted $name at each of its $((n - 1)) steps: the same ending on both"
}
interrupt_sweep "the sample night" as_made
interrupt_sweep "a second night" second_night
echo "wine_check: $((interrupted - interrupt_failed)) of $interrupted interrupted nights the same under wine"

# Ctrl+C at the console, on a user base large enough that it usually lands
# while the run reads (tools/wine_ctrl_c.py checks whichever ending it
# meets).
echo "== Ctrl+C at the console under wine"
rm -rf "$night" "$work/before" "$work/reference"
mkdir "$night"
"$linux/make-bench-bbs" "$night" 200000 >/dev/null
cp -a "$night" "$work/before"
cp -a "$night" "$work/reference"
(cd "$work/reference" && "$linux/quillcount" "${rules[@]}" --quiet >/dev/null 2>&1) || true
python3 "$root/tools/wine_ctrl_c.py" "$wine" "$windows/quillcount.exe" "$night" "$work/before" \
  "$work/reference" "${rules[@]}" --quiet || failed=$((failed + 1))

# The night killed at each step that makes, renames, links, removes or
# syncs a name (quillcount-step-fault kill N), then one plain run: its files must be
# those of the one whole night of the Linux build, whatever step the kill
# came before (a swap cut short completed, or a night that never committed
# run again), nothing lost, nothing left over. A kill after the night was
# whole (before its last directory sync) leaves those files already.
killed_nights=0
kill_failed=0
kill_sweep() {
  local name="$1" setup="$2"
  rm -rf "$night" "$work/setup" "$work/reference"
  "$linux/make-sample-bbs" "$night" >/dev/null
  (cd "$night" && "$setup")
  cp -a "$night" "$work/setup"
  (cd "$night" && "$linux/quillcount" "${rules[@]}" >/dev/null 2>&1) || true
  mv "$night" "$work/reference"
  local n=1
  while :; do
    rm -rf "$night"
    cp -a "$work/setup" "$night"
    local status=0
    (cd "$night" && wine_run "$work/killed.out" "$work/killed.err" \
      "$windows/quillcount-step-fault.exe" kill "$n" "${rules[@]}") || status=$?
    if [ "$status" -ne 137 ]; then
      if [ "$status" -ne 0 ]; then
        echo "DIFFER $name: the run ended $status without a kill at step $n"
        tail -n 12 "$work/killed.out" "$work/killed.err"
        kill_failed=$((kill_failed + 1))
      fi
      break
    fi
    killed_nights=$((killed_nights + 1))
    local step next=0
    step=$(grep -ao 'killed at step.*' "$work/killed.err" | tail -n 1 || true)
    # Killed after the night was whole (its last directory sync): the next
    # run would be the next night.
    if same_files "$work/reference" "$night" >/dev/null 2>&1; then
      n=$((n + 1))
      continue
    fi
    (cd "$night" && wine_run "$work/next.out" "$work/next.err" "$windows/quillcount.exe" "${rules[@]}") ||
      next=$?
    if [ "$next" -ne 0 ] || ! same_files "$work/reference" "$night" >"$work/files.diff" 2>&1; then
      kill_failed=$((kill_failed + 1))
      echo "DIFFER $name, $step: the next run ended $next"
      tail -n 12 "$work/next.err"
      cat "$work/files.diff" "$work/next.out"
    fi
    n=$((n + 1))
  done
  echo "killed $name at each of its $((n - 1)) steps: the next run completed every one"
}
echo "== killed at each step under wine, then one plain run"
kill_sweep "the sample night" as_made
kill_sweep "a second night" second_night
echo "wine_check: $((killed_nights - kill_failed)) of $killed_nights killed nights completed by the next run"
[ "$failed" -eq 0 ] && [ "$kill_failed" -eq 0 ] && [ "$interrupt_failed" -eq 0 ]
