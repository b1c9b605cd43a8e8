#!/usr/bin/env bash
# What an author asks of an installation, in a real terminal (tmux, 80x25): the first screen
# drawn from the title and version, the licence in the pager and its question, and the program
# run after the last file with the terminal lent to it, its outcome on the completion screen.
set -u
vantrel=$(realpath "$1")
stub=$(realpath "$2")
. "$(dirname "$0")/tmux_lib.sh"

mkdir -p "$scratch/src/bin" "$scratch/drive"
printf 'The terms of Frob.\r\nSecond line.\r\n' >"$scratch/src/LICENSE.TXT"
printf '#!/bin/sh\necho "frobctl ran with $*"\nsleep 0.5\nexit ${FROB_STATUS:-0}\n' >"$scratch/src/bin/frobctl"
chmod +x "$scratch/src/bin/frobctl"
cat >"$scratch/src/setup.toml" <<'TOML'
title = "Frob 2 Setup"
version = "2.3.1"
default_dir = "\\FROB"
completion_text = "Frob was installed."
licence = "LICENSE.TXT"
run = "bin/frobctl --self-test"
[[file]]
source = "LICENSE.TXT"
[[file]]
source = "bin/frobctl"
name = "BIN\\FROBCTL"
TOML
"$vantrel" pack -q "$scratch/src/setup.toml" -o "$scratch/setup" --stub "$stub" || exit 1

start() { # settings for the installer's environment
    rm -rf "$scratch/drive" && mkdir -p "$scratch/drive"
    new_run 25 "cd '$scratch' && env TERM=tmux-256color LANG=C.UTF-8 VANTREL_DRIVE_C='$scratch/drive' $* '$scratch/setup'; echo \"EXIT=\$?\"; sleep 60"
}

start
check "first screen: the title in its box" wait_for "Frob 2 Setup"
check "first screen: the version" wait_for "Version 2.3.1"
check "first screen: the keys" wait_for "Press any key to begin the installation, Escape to leave."
tm send-keys -t run Enter
check "licence: in the pager" wait_for "The terms of Frob."
tm send-keys -t run Escape
check "licence: the question" wait_for "Do you accept this licence [Yes/No]?"
tm send-keys -t run n
check "licence refused: the aborted form" wait_for "The installation was aborted."
check "licence refused: exit status 1" wait_for "EXIT=1"
check "licence refused: nothing written" test -z "$(ls -A "$scratch/drive")"

start FROB_STATUS=3
wait_for "Frob 2 Setup" >/dev/null
tm send-keys -t run Enter
wait_for "The terms of Frob." >/dev/null
tm send-keys -t run Escape
wait_for "Do you accept this licence" >/dev/null
tm send-keys -t run y
check "licence accepted: the destination prompt" wait_for "Enter the destination drive/directory:"
tm send-keys -t run Enter
check "run after: the question on the completion screen" \
    wait_for 'Run BIN\FROBCTL --self-test now [Yes/No]?'
check "run after: below the completion text" test "$(row 1)" = " Frob was installed."
tm send-keys -t run y
check "run after: the program has the terminal" wait_for "frobctl ran with --self-test"
check "run after: its status on the completion screen" wait_for 'BIN\FROBCTL ended with status 3.'
check "run after: the installer's status 4" wait_for "EXIT=4"
check "run after: the files are installed" test -x "$scratch/drive/frob/bin/frobctl"

start
wait_for "Frob 2 Setup" >/dev/null
tm send-keys -t run Enter
wait_for "The terms of Frob." >/dev/null
tm send-keys -t run Escape
wait_for "Do you accept this licence" >/dev/null
tm send-keys -t run y
wait_for "Enter the destination drive/directory:" >/dev/null
tm send-keys -t run Enter
wait_for "now [Yes/No]?" >/dev/null
tm send-keys -t run y
check "run after that succeeds: status 0 reported" wait_for 'BIN\FROBCTL ended with status 0.'
check "run after that succeeds: exit status 0" wait_for "EXIT=0"

echo "$runs runs"
exit $fail
