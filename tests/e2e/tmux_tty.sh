#!/usr/bin/env bash
# The screen where the user looks when standard output or input is redirected in a terminal
# (tmux, 80x25): `setup | tee log` draws on the controlling terminal and reads its keys there,
# and the log gets the final screen's text; without a controlling terminal the run is headless.
set -u
setup=$(realpath "$1")
. "$(dirname "$0")/tmux_lib.sh"

start() { # the pipeline around the installer: $setup stands for it
    new_run 25 "cd '$scratch' && export TERM=tmux-256color LANG=C.UTF-8; $1; echo \"EXIT=\${PIPESTATUS[*]}\"; sleep 60"
}

# Standard output into a pipe: drawn on the terminal all the same, keys from it.
start "'$setup' | tee '$scratch/log' >/dev/null"
check "tee: the intro is drawn" wait_for "V A N T R E L"
tm send-keys -t run Enter
check "tee: the prompt is drawn" wait_for "Enter the destination drive/directory:"
tm send-keys -t run Enter
check "tee: the read-me is drawn" wait_for "File Browser : Use"
tm send-keys -t run Escape
check "tee: the completion screen stays on the terminal" wait_for "The demonstration was installed."
check "tee: status 0" wait_for "EXIT=0 0"
check "tee: the log has the final screen as text" grep -qF "The demonstration was installed." "$scratch/log"
check "tee: the log has no escape sequences" test "$(grep -c $'\e' "$scratch/log")" = 0
check "tee: the files are there" test -f "$scratch/vantrel/readme.txt"

# Standard input from a pipe that ends at once: the keys come from the terminal.
rm -rf "$scratch/vantrel"
start "true | '$setup' | cat >/dev/null"
check "pipe in: the intro is drawn" wait_for "V A N T R E L"
tm send-keys -t run Escape
check "pipe in: Escape typed on the terminal ends the run" wait_for "EXIT=0 1 0"

# No controlling terminal at all: the headless rule, the bytes of standard input are the keys.
start "printf '\\033' | setsid -w '$setup' >'$scratch/out'"
check "no terminal: status 1 after the piped Escape" wait_for "EXIT=0 1"
check "no terminal: the final screen on standard output" grep -qF "The installation was aborted." "$scratch/out"
exit $fail
