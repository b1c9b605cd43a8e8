#!/usr/bin/env bash
# The demo installer in a real terminal (tmux, 80x25, 256 colours): the intro picture with its
# code page 437 glyphs, colours and blinking; Escape ends with the aborted form, Enter with the
# completion screen. Checks what the terminal shows, cell text and colour escapes.
set -u
setup=$(realpath "$1")
fail=0
runs=0
socket=""
tm() { tmux -L "$socket" "$@"; }
cleanup() { [ -n "$socket" ] && tm kill-server 2>/dev/null; rm -rf "$scratch"; }
scratch=$(mktemp -d)
trap cleanup EXIT

check() { # description, command...
    local what=$1
    shift
    if "$@"; then echo "ok: $what"; else echo "FAIL: $what"; fail=1; fi
}

# Waits up to 5 s for the pane to show a text.
wait_for() {
    for _ in $(seq 50); do
        tm capture-pane -t run -p | grep -qF -- "$1" && return 0
        sleep 0.1
    done
    return 1
}

# Each run gets a tmux server of its own, so no run meets the previous one shutting down.
start() { # rows
    [ -n "$socket" ] && tm kill-server 2>/dev/null
    runs=$((runs + 1))
    socket="vantrel-test-$$-$runs"
    tm -f /dev/null new-session -d -s run -x 80 -y "${1:-25}" \
        "cd '$scratch' && TERM=tmux-256color LANG=C.UTF-8 '$setup'; echo \"EXIT=\$?\"; sleep 60"
}

start
check "intro shows its frame and text" wait_for "V A N T R E L"
screen=$(tm capture-pane -t run -p)
colours=$(tm capture-pane -t run -p -e)
check "double frame glyphs" grep -qF "╔══" <<<"$screen"
check "shade glyphs" grep -qF "▒▒▒" <<<"$screen"
check "low code points as glyphs" grep -qF "☺ ☻ ♥ ♦ ♣ ♠" <<<"$screen"
check "bright white on blue" grep -qF $'\e[97m\e[44m' <<<"$colours"
check "dark grey from the bright half of the palette" grep -qF $'\e[90m' <<<"$colours"
check "blinking cells" grep -qF $'\e[5m' <<<"$colours"
check "cursor hidden at the intro" test "$(tm display -t run -p '#{cursor_flag}')" = 0
tm send-keys -t run Escape
check "Escape: aborted form" wait_for "The installation was aborted."
check "Escape: exit status 1" wait_for "EXIT=1"

start
wait_for "V A N T R E L" >/dev/null
tm send-keys -t run Enter
check "install: the destination prompt" wait_for "Enter the destination drive/directory:"
check "install: pre-filled with C: and the default directory" wait_for "C:\\VANTREL"
check "install: the main screen's title" test "$(tm capture-pane -t run -p | head -1)" = " Vantrel Demonstration Setup"
tm send-keys -t run Enter
check "install: the read-me after the files" wait_for "File Browser : Use"
check "install: the read-me's first line" wait_for "VANTREL DEMONSTRATION SETUP"
check "install: its status" wait_for "On line 1 of"
tm send-keys -t run PageDown
check "install: paging" wait_for "On line 24 of"
tm send-keys -t run Escape
check "install: completion text" wait_for "The demonstration was installed."
check "install: closing text below it" wait_for "Thank you for trying Vantrel."
check "install: exit status 0" wait_for "EXIT=0"
check "install: the files are there" test -f "$scratch/vantrel/readme.txt" -a -f "$scratch/vantrel/hello.bat"
check "install: with their stored date" test "$(date -r "$scratch/vantrel/order.frm" +%Y-%m-%d)" = 1994-06-15

# Installing again: the files exist, so the installer asks; A answers for all of them.
start
wait_for "V A N T R E L" >/dev/null
tm send-keys -t run Enter
wait_for "Enter the destination drive/directory:" >/dev/null
tm send-keys -t run Enter
check "again: the overwrite question" wait_for "Overwrite this file [Yes/No/Always]?"
check "again: naming the file in lower case" wait_for "c:\\vantrel\\readme.txt"
tm send-keys -t run a
check "again: the read-me" wait_for "File Browser : Use"
tm send-keys -t run Escape
check "again: exit status 0" wait_for "EXIT=0"

# A window too small for the screen is asked to grow; the picture comes when it is large enough.
start 24
check "small window: notice" wait_for "Vantrel needs a window of at least 80x25; this one is 80x24."
tm resize-window -t run -x 80 -y 25
check "small window: picture after growing" wait_for "V A N T R E L"
tm send-keys -t run Escape
check "small window: Escape still works" wait_for "EXIT=1"

exit $fail
