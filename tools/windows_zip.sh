#!/usr/bin/env bash
# The Windows release: quillcount-VERSION-win64.zip in the Windows build
# directory, holding the stripped quillcount.exe (static: no DLL beside it),
# README.txt, the man page as text (quillcount.txt) and LICENSE.txt, the
# texts with CR LF line ends as Notepad shows them. The zip is then checked:
# exactly those four files, and the .exe from it runs under wine when wine
# is there.
#
#   tools/windows_zip.sh [WINDOWS_BUILD_DIR]     (default: build-win)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
windows="$(cd "${1:-$root/build-win}" && pwd)"
version=$(sed -nE 's/^set\(CPACK_PACKAGE_VERSION ([^)]+)\)$/\1/p' "$root/cmake/packaging.cmake")
[ -n "$version" ] || { echo "windows_zip: no version in cmake/packaging.cmake" >&2; exit 1; }
name="quillcount-$version-win64"
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
mkdir "$stage/$name"
x86_64-w64-mingw32-strip -o "$stage/$name/quillcount.exe" "$windows/quillcount.exe"
crlf() { sed 's/$/\r/' "$1" >"$2"; }
crlf "$root/README.md" "$stage/$name/README.txt"
crlf "$root/LICENSE" "$stage/$name/LICENSE.txt"
MANWIDTH=80 groff -man -Tascii -P-c -P-b -P-u "$root/quillcount.1" 2>/dev/null >"$stage/quillcount.txt"
[ -s "$stage/quillcount.txt" ] || { echo "windows_zip: the man page did not render" >&2; exit 1; }
crlf "$stage/quillcount.txt" "$stage/$name/quillcount.txt"
rm -f "$windows/$name.zip"
(cd "$stage" && zip -q -X -r "$windows/$name.zip" "$name")

# The check: its contents, and the .exe taken from it.
listed=$(unzip -Z1 "$windows/$name.zip" | grep -v '/$' | sort | tr '\n' ' ')
expected="$name/LICENSE.txt $name/README.txt $name/quillcount.exe $name/quillcount.txt "
[ "$listed" = "$expected" ] || { echo "windows_zip: the zip holds $listed" >&2; exit 1; }
if x86_64-w64-mingw32-objdump -p "$stage/$name/quillcount.exe" | grep -i 'DLL Name' |
    grep -viE 'KERNEL32.dll|msvcrt.dll'; then
  echo "windows_zip: quillcount.exe needs a DLL Windows does not have" >&2
  exit 1
fi
if wine=$(command -v wine64 || command -v wine); then
  mkdir "$stage/unzipped"
  (cd "$stage/unzipped" && unzip -q "$windows/$name.zip")
  export WINEPREFIX="${WINEPREFIX:-$stage/prefix}" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  "$wine" "$stage/unzipped/$name/quillcount.exe" --version 2>/dev/null | head -n 1 | grep -q "^quillcount $version" || {
    echo "windows_zip: the .exe from the zip does not run under wine" >&2
    exit 1
  }
  wineserver -w 2>/dev/null || true
fi
echo "windows_zip: $windows/$name.zip ($(wc -c <"$windows/$name.zip") bytes)"
