#!/usr/bin/env bash
# The Debian package as a packager and then a user take it: dpkg-buildpackage builds it from a
# copy of the sources with Debian's flags (the tests of the package's own build left to this
# suite), lintian finds no error or warning, the package installs (dpkg -i as root; unpacked
# into a scratch root otherwise) and its vantrel packs the demo on its own stubs, and the
# installer installs the demo.   debian_test.sh SOURCE_DIR
set -euo pipefail
source=$1
for tool in dpkg-buildpackage dh lintian; do
    if ! command -v "$tool" >/dev/null; then
        echo "SKIP: $tool is missing (Debian packages dpkg-dev, debhelper, lintian)"
        exit 77
    fi
done
work=$(mktemp -d)
installed_here=0
cleanup() {
    [ "$installed_here" = 1 ] && dpkg -r vantrel >/dev/null 2>&1
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# The sources as a release would ship them: no build trees, no repository.
mkdir "$work/vantrel"
tar -C "$source" --exclude=./build --exclude=./.git --exclude='./obj-*' -cf - . |
    tar -C "$work/vantrel" -xf -
jobs=$(nproc)
[ "$jobs" -gt 4 ] && jobs=4
(cd "$work/vantrel" && DEB_BUILD_OPTIONS="nocheck parallel=$jobs" DEB_BUILD_PROFILES=nocheck \
    dpkg-buildpackage -us -uc -b >"$work/build.log" 2>&1) ||
    { tail -40 "$work/build.log" >&2; fail "dpkg-buildpackage failed"; }
grep -E '^-- vantrel-sfx(\.exe)?: ' "$work/build.log" || true
debs=("$work"/vantrel_*.deb)
deb=${debs[0]}
[ -f "$deb" ] || fail "dpkg-buildpackage made no vantrel_*.deb"
echo "built $(basename "$deb"), $(stat -c %s "$deb") bytes"

# Every finding of lintian's that is an error or a warning fails; what the package overrides
# is explained in debian/vantrel.lintian-overrides.
status=0
lintian --fail-on error,warning --display-info "$deb" >"$work/lintian.txt" 2>&1 || status=$?
sed -i '/^running with root privileges/d' "$work/lintian.txt"
[ "$status" = 0 ] || { cat "$work/lintian.txt" >&2; fail "lintian finds errors or warnings"; }
[ -s "$work/lintian.txt" ] && sed 's/^/lintian: /' "$work/lintian.txt"

arch=$(dpkg-architecture -qDEB_HOST_ARCH)
expected=(usr/bin/vantrel usr/libexec/vantrel/vantrel-sfx usr/share/man/man1/vantrel.1.gz
          usr/share/man/man1/vantrel-sfx.1.gz usr/share/bash-completion/completions/vantrel
          usr/share/zsh/vendor-completions/_vantrel usr/share/fish/vendor_completions.d/vantrel.fish
          usr/share/doc/vantrel/copyright)
case $arch in amd64 | i386) expected+=(usr/libexec/vantrel/vantrel-sfx.exe) ;; esac
dpkg-deb -c "$deb" >"$work/listing.txt"
awk '{ print $6 }' "$work/listing.txt" | sed 's|^\./||' >"$work/contents.txt"
for file in "${expected[@]}"; do
    grep -qxF "$file" "$work/contents.txt" || fail "the package has no $file"
done
if grep -qxF usr/libexec/vantrel/vantrel-sfx.exe "$work/contents.txt"; then
    grep -q '^-rw-r--r-- .*/vantrel-sfx\.exe$' "$work/listing.txt" ||
        fail "the DOS stub is packed as an executable of this system"
fi
# The stub in the package is the one the build made, byte for byte (not stripped again).
mkdir "$work/unpacked"
dpkg-deb -x "$deb" "$work/unpacked"
built_stub=$(find "$work/vantrel" -path '*/src/app/*' -name vantrel-sfx-stub | head -1)
cmp -s "$built_stub" "$work/unpacked/usr/libexec/vantrel/vantrel-sfx" ||
    fail "the packaged stub differs from the one the build made"

# Installed in this machine where we may (CI runs as root), else unpacked into a scratch root.
if [ "$(id -u)" = 0 ]; then
    dpkg-query -W -f='${Status}' vantrel 2>/dev/null | grep -q "install ok installed" ||
        installed_here=1
    dpkg -i "$deb" >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log" >&2; fail "dpkg -i failed"; }
    root=
    echo "installed with dpkg -i"
else
    root=$work/unpacked
    echo "not root: the package unpacked into a scratch root"
fi
vantrel=$root/usr/bin/vantrel
"$vantrel" --version | grep -q "zlib licence" || fail "the installed vantrel --version"

# The demo, packed by the installed tool on its installed stub, installs and holds what
# extract finds in it.
cd "$work"
"$vantrel" pack "$source/examples/demo/manifest.toml" -o setup >pack.txt ||
    fail "the installed vantrel could not pack the demo"
cat pack.txt
stub=$root/usr/libexec/vantrel/vantrel-sfx
cmp -s -n "$(stat -c %s "$stub")" setup "$stub" || fail "pack did not build on $stub"
mkdir drive
printf ' \r\033' | VANTREL_DRIVE_C="$work/drive" ./setup >install.txt 2>&1 ||
    { cat install.txt >&2; fail "the demo installer did not install"; }
grep -q "The demonstration was installed." install.txt || fail "no completion text: $(cat install.txt)"
mkdir extracted
(cd extracted && "$vantrel" -q extract ../setup) || fail "the installed vantrel could not extract"
diff -r drive/vantrel extracted || fail "the installation differs from what extract finds"
if [ -f "$root/usr/libexec/vantrel/vantrel-sfx.exe" ]; then
    "$vantrel" -q pack "$source/examples/demo/manifest.toml" -o SETUP.EXE --dos
    exe=$root/usr/libexec/vantrel/vantrel-sfx.exe
    cmp -s -n "$(stat -c %s "$exe")" SETUP.EXE "$exe" || fail "pack --dos did not build on $exe"
fi
MANWIDTH=80 man -l "$root/usr/share/man/man1/vantrel.1.gz" | grep -q "zlib licence" ||
    fail "the installed vantrel(1) does not render with its licence"
echo "Debian package: built, lintian clean, installed, packs and installs the demo: ok"
