#!/bin/bash
# The installer in a root that holds nothing but itself (no C library, no loader, no /proc, no
# /dev, no terminfo): every way to run it without a screen works there. Needs root for chroot;
# skipped (status 77) elsewhere.
#   bare_root.sh SETUP STUB
setup=$1
stub=$2
if [ "$(id -u)" != 0 ] || ! command -v chroot >/dev/null; then
    echo "skipped: chroot needs root"
    exit 77
fi
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
cp "$setup" "$root/setup"
cp "$stub" "$root/bare"
mkdir "$root/drive"
fail=0
check() { # description, command...
    local what=$1
    shift
    if "$@"; then echo "ok: $what"; else echo "FAIL: $what"; fail=1; fi
}
in_root() { env -i "$@"; }
chroot_bin=$(command -v chroot)

out=$(in_root "$chroot_bin" "$root" /setup --version)
check "--version" test "$(head -1 <<<"$out")" = "Vantrel 1.00"
out=$(in_root "$chroot_bin" "$root" /setup --list)
check "--list: status 0" test $? = 0
check "--list: the totals" grep -q " files$" <<<"$out"
in_root "$chroot_bin" "$root" /setup --check >/dev/null
check "--check: status 0" test $? = 0
in_root "$chroot_bin" "$root" /setup --target /target -q
check "--target: status 0" test $? = 0
check "--target: the files" test -s "$root/target/readme.txt"
printf ' \r\033' | in_root VANTREL_DRIVE_C=/drive "$chroot_bin" "$root" /setup >/dev/null
check "a headless installation: status 0" test $? = 0
check "a headless installation: the files" test -s "$root/drive/vantrel/readme.txt"
check "the same files either way" diff -r "$root/target" "$root/drive/vantrel"
err=$(in_root "$chroot_bin" "$root" /bare --list 2>&1)
check "a bare stub: --list, status 2" test $? = 2
check "a bare stub: says so" test "$err" = "vantrel-sfx: this program carries no installation"
err=$(printf ' \r' | in_root "$chroot_bin" "$root" /bare 2>&1)
check "a bare stub: the screen run, status 2" test $? = 2
check "a bare stub: the screen run says so" test "$err" = "vantrel-sfx: this program carries no installation"
exit $fail
