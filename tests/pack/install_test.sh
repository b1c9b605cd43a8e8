#!/usr/bin/env bash
# The install step as a user takes it: `cmake --install` into a fresh prefix, then the installed
# vantrel packs on its installed stubs without --stub, its manual pages render with man, and its
# bash completion completes.   install_test.sh BUILD_DIR SOURCE_DIR DOS(0|1)
set -euo pipefail
build=$1 source=$2 dos=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null
expected=(bin/vantrel libexec/vantrel/vantrel-sfx share/man/man1/vantrel.1 share/man/man1/vantrel-sfx.1
          share/bash-completion/completions/vantrel share/zsh/vendor-completions/_vantrel
          share/fish/vendor_completions.d/vantrel.fish)
[ "$dos" = 1 ] && expected+=(libexec/vantrel/vantrel-sfx.exe)
for file in "${expected[@]}"; do
    [ -f "$prefix/$file" ] || fail "cmake --install did not write $file"
done
[ -x "$prefix/libexec/vantrel/vantrel-sfx" ] || fail "the installed stub is not executable"
[ "$("$prefix/bin/vantrel" --version | head -1)" = "vantrel 1.00" ] || fail "installed --version"
# No path of the build in the installed tool (its debug sections aside, which a package strips).
strip -o "$work/vantrel-stripped" "$prefix/bin/vantrel"
for path in "$build" "$source"; do
    ! grep -qF "$path" "$work/vantrel-stripped" || fail "the installed vantrel holds the path $path"
done

# The installed stub is told from the build tree's by a byte more at its end (a stub's length
# is free): an installer built without --stub must begin with the installed one.
printf '\0' >>"$prefix/libexec/vantrel/vantrel-sfx"
mkdir "$work/pkg"
cd "$work/pkg"
echo "Hello from the installed tool." >hello.txt
cat >setup.toml <<'TOML'
title = "Hello 1.0 Setup"
default_dir = "\\HELLO"
completion_text = "Hello was installed."
[[file]]
source = "hello.txt"
TOML
"$prefix/bin/vantrel" -q pack setup.toml -o setup
stub=$prefix/libexec/vantrel/vantrel-sfx
cmp -s -n "$(stat -c %s "$stub")" setup "$stub" || fail "pack without --stub did not use $stub"
if [ "$(stat -c %s "$stub")" -le 74987 ]; then
    mkdir drive
    printf ' \r' | VANTREL_DRIVE_C="$work/pkg/drive" setsid -w ./setup >out.txt ||
        fail "the installer built by the installed tool did not install"
    cmp -s drive/hello/hello.txt hello.txt || fail "the installed file differs"
fi
if [ "$dos" = 1 ]; then
    "$prefix/bin/vantrel" -q pack setup.toml -o SETUP.EXE --dos
    exe=$prefix/libexec/vantrel/vantrel-sfx.exe
    cmp -s -n "$(stat -c %s "$exe")" SETUP.EXE "$exe" || fail "pack --dos did not use $exe"
fi

# Manual pages: rendered by Debian's man without a warning, with the sections a reader expects.
for page in vantrel vantrel-sfx; do
    file=$prefix/share/man/man1/$page.1
    MANWIDTH=80 man --warnings -E UTF-8 -l "$file" >"$work/$page.txt" 2>"$work/$page.err" ||
        fail "man -l $page.1 failed"
    [ ! -s "$work/$page.err" ] || fail "man -l $page.1 warns: $(cat "$work/$page.err")"
    for section in NAME SYNOPSIS DESCRIPTION "EXIT STATUS" "SEE ALSO"; do
        grep -q "^$section" "$work/$page.txt" || fail "$page.1 has no $section section"
    done
    lexgrog "$file" >/dev/null || fail "$page.1: whatis cannot read its NAME line"
done
grep -q "vantrel-sfx - the stub" "$work/vantrel-sfx.txt" || fail "vantrel-sfx.1 NAME"

# Bash completion: commands, a command's options, and directories after -d.
completion=$prefix/share/bash-completion/completions/vantrel
complete_words() { # words... (the last one is being completed)
    bash -c 'source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _vantrel
             printf "%s\n" "${COMPREPLY[@]}"' _ "$completion" "$@" | sort | tr '\n' ' '
}
mkdir -p "$work/pkg/outdir"
check() { # expected words...
    local expected=$1
    shift
    local got
    got=$(complete_words "$@")
    [ "$got" = "$expected" ] || fail "completing '$*': got '$got', expected '$expected'"
}
check "pack " vantrel pa
check "export extract " vantrel ex
check "list " vantrel -q li
check "--best " vantrel pack setup.toml --b
check "--dos " vantrel import a.lzh --d
check "--directory " vantrel extract setup --dir
check "--overwrite " vantrel extract setup --ov
check "always ask " vantrel extract setup --overwrite a
check "--quiet " vantrel list setup --q
check "outdir " vantrel extract setup -d out
check "setup setup.toml " vantrel list set
check "sign " vantrel si
check "--unencrypted " vantrel keygen k --un
check "--key " vantrel verify setup --k
echo "install, manual pages and completion: ok"
