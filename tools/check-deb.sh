#!/usr/bin/env bash
# Builds the Debian package with CPack in BUILD_DIR, lists its contents,
# checks that the binary (stripped), the gzipped man page, the licence, the
# changelog.gz, the lintian overrides and the systemd and logrotate examples
# are at their places, runs lintian on it (any error, warning or information
# tag fails), then unpacks it into a scratch root and runs --version from
# there. Any difference fails the script with a message saying what.
#
#   tools/check-deb.sh [BUILD_DIR]      (default: build; configured already)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"

fail() {
  echo "check-deb: FAILED: $*" >&2
  exit 1
}

[ -f "$build/CPackConfig.cmake" ] || fail "$build is not a configured build directory"
for tool in cpack dpkg-deb lintian; do
  command -v "$tool" >/dev/null || fail "$tool is not installed"
done

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# A package of its own, away from any older one in the build directory.
(cd "$build" && cpack -G DEB -B "$scratch/out") >"$scratch/cpack.log" 2>&1 ||
  { cat "$scratch/cpack.log" >&2; fail "cpack -G DEB"; }
debs=("$scratch"/out/*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "cpack made no single .deb: ${debs[*]}"
deb=${debs[0]}
echo "== $(basename "$deb")"
dpkg-deb --info "$deb"
echo "== dpkg -c"
dpkg -c "$deb" | tee "$scratch/contents"

[ "$(dpkg-deb --field "$deb" Package)" = quillcount ] || fail "package name"
[ "$(dpkg-deb --field "$deb" Version)" = 2.0E ] || fail "package version"
[ -n "$(dpkg-deb --field "$deb" Depends)" ] || fail "no Depends: the C++ runtime is not named"

# Each expected path, with the mode it must have.
expect() {
  local mode=$1 path=$2
  grep -Eq "^$mode .* \\./$path\$" "$scratch/contents" || fail "no $mode ./$path in the package"
}
expect '-rwxr-xr-x' usr/bin/quillcount
expect '-rw-r--r--' usr/share/man/man1/quillcount.1.gz
expect '-rw-r--r--' usr/share/doc/quillcount/copyright
expect '-rw-r--r--' usr/share/doc/quillcount/changelog.gz
expect '-rw-r--r--' usr/share/lintian/overrides/quillcount
expect '-rw-r--r--' usr/share/doc/quillcount/examples/quillcount.service
expect '-rw-r--r--' usr/share/doc/quillcount/examples/quillcount.timer
expect '-rw-r--r--' usr/share/doc/quillcount/examples/quillcount.logrotate
expect '-rw-r--r--' usr/share/doc/quillcount/examples/README
# Those and their directories, nothing else (no tool or test of the build).
awk '{ print $6 }' "$scratch/contents" | sort >"$scratch/paths"
sort >"$scratch/expected" <<'PATHS'
./usr/
./usr/bin/
./usr/bin/quillcount
./usr/share/
./usr/share/doc/
./usr/share/doc/quillcount/
./usr/share/doc/quillcount/changelog.gz
./usr/share/doc/quillcount/copyright
./usr/share/doc/quillcount/examples/
./usr/share/doc/quillcount/examples/README
./usr/share/doc/quillcount/examples/quillcount.logrotate
./usr/share/doc/quillcount/examples/quillcount.service
./usr/share/doc/quillcount/examples/quillcount.timer
./usr/share/lintian/
./usr/share/lintian/overrides/
./usr/share/lintian/overrides/quillcount
./usr/share/man/
./usr/share/man/man1/
./usr/share/man/man1/quillcount.1.gz
PATHS
diff -u "$scratch/expected" "$scratch/paths" >&2 || fail "the package holds other paths (diff above)"

# Debian's own checks of a package: no error, no warning and no
# information tag (the hardening of the binary is told by those); the
# pedantic ones are shown. lintian says that it runs as root; that line is
# no finding.
echo "== lintian"
lintian_status=0
lintian --display-info --pedantic --fail-on error,warning,info "$deb" >"$scratch/lintian" 2>&1 ||
  lintian_status=$?
grep -v '^running with root privileges is not recommended!$' "$scratch/lintian" || true
[ $lintian_status -eq 0 ] || fail "lintian found errors, warnings or information tags (above), status $lintian_status"

echo "== dpkg -x into a scratch root"
dpkg -x "$deb" "$scratch/root"
cmp "$scratch/root/usr/share/doc/quillcount/copyright" "$root/LICENSE" ||
  fail "the installed copyright is not LICENSE"
# Debian's gzip -9n: no file name and no time in the header (flags and
# MTIME zero), so that the same source gives the same package.
gzipped() {
  local file=$1 source=$2
  [ "$(od -An -tx1 -N8 "$file" | tr -d ' ')" = 1f8b080000000000 ] ||
    fail "${file#"$scratch/root"} is not gzip -n (a name or a time in its header)"
  gzip -dc "$file" | cmp - "$source" || fail "${file#"$scratch/root"} is not gzipped $source"
}
gzipped "$scratch/root/usr/share/man/man1/quillcount.1.gz" "$root/quillcount.1"
# The changelog names the package's maintainer in its trailer.
maintainer=$(dpkg-deb --field "$deb" Maintainer)
case $maintainer in
  *'<'*@*.*'>') ;;
  *) fail "Maintainer '$maintainer' is not 'Name <address>'" ;;
esac
changelog="$scratch/root/usr/share/doc/quillcount/changelog.gz"
awk -v m="$maintainer" '{ gsub(/@MAINTAINER@/, m) } 1' "$root/cmake/changelog" >"$scratch/changelog"
gzipped "$changelog" "$scratch/changelog"
if command -v dpkg-parsechangelog >/dev/null; then
  [ "$(gzip -dc "$changelog" | dpkg-parsechangelog -l - -S Version)" = 2.0E ] ||
    fail "changelog.gz does not parse as a changelog of version 2.0E"
  [ "$(gzip -dc "$changelog" | dpkg-parsechangelog -l - -S Maintainer)" = "$maintainer" ] ||
    fail "changelog.gz does not name the package's maintainer"
fi
cmp "$scratch/root/usr/share/lintian/overrides/quillcount" "$root/cmake/lintian-overrides" ||
  fail "the installed lintian overrides are not cmake/lintian-overrides"
# Stripped: no symbol table, no debugging sections, no .comment.
sections=$(readelf -SW "$scratch/root/usr/bin/quillcount") || fail "readelf -S usr/bin/quillcount"
if grep -Eq '\] \.(symtab|debug_[a-z]+|comment) ' <<<"$sections"; then
  fail "usr/bin/quillcount is not stripped: $(grep -Eo '\.(symtab|debug_[a-z]+|comment) ' <<<"$sections" | tr -d '\n')"
fi
for example in README systemd/quillcount.service systemd/quillcount.timer \
               logrotate/quillcount.logrotate; do
  cmp "$scratch/root/usr/share/doc/quillcount/examples/$(basename "$example")" \
      "$root/examples/$example" || fail "the installed example $example differs"
done

status=0
version=$(cd "$scratch" && "$scratch/root/usr/bin/quillcount" --version) || status=$?
printf '%s\n' "$version"
[ $status -eq 0 ] || fail "--version from the scratch root exited with status $status"
[ "$(printf '%s\n' "$version" | head -n 1)" = "quillcount 2.0E" ] ||
  fail "--version from the scratch root does not begin with 'quillcount 2.0E'"
printf '%s\n' "$version" | grep -q 'MIT License' || fail "--version names no licence"
echo "check-deb: $(basename "$deb") is complete and its quillcount runs"
