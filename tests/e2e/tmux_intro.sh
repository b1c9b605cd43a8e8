#!/usr/bin/env bash
# The demo installer in a real terminal (tmux, 80x25, 256 colours): the intro picture with its
# code page 437 glyphs, colours and blinking; Escape ends with the aborted form, Enter with the
# completion screen. Checks what the terminal shows, cell text and colour escapes.
set -u
setup=$(realpath "$1")
. "$(dirname "$0")/tmux_lib.sh"

start() { # rows, then settings for the installer's environment
    local rows=${1:-25}
    shift || true
    new_run "$rows" "cd '$scratch' && env TERM=tmux-256color LANG=C.UTF-8 $* '$setup'; echo \"EXIT=\$?\"; sleep 60"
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
# The final screen stays in its colours, as DOS leaves it: the whole row, then the prompt.
check "Escape: the aborted row stays bright white on blue to its end" \
    grep -qF $'\e[97m\e[44m The installation was aborted.'"$(repeat ' ' 50)" <<<"$(tm capture-pane -t run -p -e -N)"
check "Escape: the shell's text after it in the terminal's colours" \
    grep -qF $'\e[39m\e[49mEXIT=1' <<<"$(tm capture-pane -t run -p -e)"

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
final=$(tm capture-pane -t run -p -e)
check "install: the completion row keeps its colours" grep -qF $'\e[97m\e[44m The demonstration was installed.' <<<"$final"
check "install: the closing text below it in the terminal's colours" \
    grep -qF $'\e[39m\e[49mThank you for trying Vantrel.' <<<"$final"
check "install: the files are there" test -f "$scratch/vantrel/readme.txt" -a -f "$scratch/vantrel/hello.bat"
check "install: with their stored date" test "$(date -r "$scratch/vantrel/order.frm" +%Y-%m-%d)" = 1994-06-15
check "install: a file in a folder" test -f "$scratch/vantrel/extras/keys.txt"
check "install: the program runs" test "$("$scratch/vantrel/hello.sh")" = "Hello from the Vantrel demonstration."
check "install: other files are no programs" test ! -x "$scratch/vantrel/order.frm"

# Escape at the prompt: the failure row in red.
start
wait_for "V A N T R E L" >/dev/null
tm send-keys -t run Enter
wait_for "Enter the destination drive/directory:" >/dev/null
tm send-keys -t run Escape
check "cancel: exit status 2" wait_for "EXIT=2"
check "cancel: the failure row stays bright white on red" \
    grep -qF $'\e[97m\e[41m The demonstration was not installed.' <<<"$(tm capture-pane -t run -p -e)"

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

# Keys on the terminal the screen is drawn on, read from its bytes: an arrow is a key of its own, not
# Escape; DEL is Backspace; a UTF-8 character is its code page 437 key.
start
wait_for "V A N T R E L" >/dev/null
tm send-keys -t run Enter
wait_for "Enter the destination drive/directory:" >/dev/null
tm send-keys -t run Left
sleep 0.3
tm send-keys -t run BSpace
check "keys: Left, then Backspace deletes the E" wait_for "C:\\VANTRL "
tm send-keys -t run -l "ä"
check "keys: a typed ä is shown" wait_for "VANTRäL"
check "keys: the arrow did not cancel" sh -c "! tmux -L $socket capture-pane -t run -p | grep -q 'was not installed'"
tm send-keys -t run Escape
check "keys: Escape cancels" wait_for "EXIT=2"

# Terminals of other kinds.
start 25 NO_COLOR=1
check "NO_COLOR: the picture" wait_for "V A N T R E L"
check "NO_COLOR: no colours, only intensity" sh -c "! tmux -L $socket capture-pane -t run -p -e | grep -q \$'\\e\\[4[1-7]m'"
tm send-keys -t run Escape
check "NO_COLOR: Escape" wait_for "EXIT=1"

start 25 TERM=vt100
check "a terminal without colours: the picture" wait_for "V A N T R E L"
tm send-keys -t run Escape
check "a terminal without colours: Escape" wait_for "EXIT=1"

start 60 TERM=dumb
check "TERM=dumb: the screen as text" wait_for "V A N T R E L"
check "TERM=dumb: with its glyphs" wait_for "╔══"
tm send-keys -t run Escape
check "TERM=dumb: Escape" wait_for "The installation was aborted."
check "TERM=dumb: exit status 1" wait_for "EXIT=1"
check "TERM=dumb: the final screen as plain text" sh -c "! tmux -L $socket capture-pane -t run -p -e | grep -q \$'\\e\\[4[0-7]m'"

# Keys on a terminal the screen is not drawn on: an arrow is a key of its own, not Escape, and the
# terminal's erase character (tmux sends DEL) is Backspace.
start 60 TERM=dumb
wait_for "V A N T R E L" >/dev/null
tm send-keys -t run Enter
check "TERM=dumb: the prompt" wait_for "Enter the destination drive/directory:"
tm send-keys -t run Left
sleep 0.3
tm send-keys -t run BSpace
check "TERM=dumb: Left, then Backspace deletes the E" wait_for "C:\\VANTRL "
check "TERM=dumb: the arrow did not cancel" sh -c "! tmux -L $socket capture-pane -t run -p | grep -q 'was not installed'"
tm send-keys -t run Enter
wait_for "File Browser : Use" >/dev/null
tm send-keys -t run Escape
check "TERM=dumb: installed where the field said" wait_for "EXIT=0"
check "TERM=dumb: into C:\\VANTRL" test -f "$scratch/vantrl/readme.txt"

start 25 LANG=C LC_ALL=C
check "LANG=C: the picture" wait_for "V A N T R E L"
check "LANG=C: no UTF-8 is sent" sh -c "! tmux -L $socket capture-pane -t run -p | grep -q '▒'"
tm send-keys -t run Escape
check "LANG=C: Escape" wait_for "EXIT=1"

# Monochrome outside UTF-8: an invisible cell (the frame's shadow, dark grey on black) is a blank,
# as it is in a UTF-8 locale, whatever glyph it holds.
for locale in LANG=C.UTF-8 "LANG=C LC_ALL=C"; do
    start 25 TERM=vt100 $locale
    wait_for "V A N T R E L" >/dev/null
    row=$(tm capture-pane -t run -p | sed -n 6p)
    check "$locale without colours: the shadow is blank" test "${row:66:2}" = "  "
    tm send-keys -t run Escape
    wait_for "EXIT=1" >/dev/null
done

# A damaged and a cut copy of the demo: the screen run checks its whole file while the intro is
# shown, before any key is read, and ends with the one message, on the screen and on standard
# error, with nothing written.
copies=$(mktemp -d)
size=$(stat -c %s "$setup")
cp "$setup" "$copies/damaged"
# A byte of the payload, well behind the stub (a changed stub is another program).
printf '\xff' | dd of="$copies/damaged" bs=1 seek=$((size - 2000)) conv=notrunc status=none
head -c $((size - 1000)) "$setup" >"$copies/cut"
chmod +x "$copies/damaged" "$copies/cut"
whole=$setup
for kind in damaged cut; do
    message="The installation file is damaged."
    [ "$kind" = cut ] && message="The installation file is incomplete."
    rm -rf "$scratch/vantrel"
    setup=$copies/$kind
    start 25 "2>'$copies/$kind.err'"
    check "$kind: the message on the screen" wait_for "$message"
    check "$kind: exit status 2" wait_for "EXIT=2"
    check "$kind: the intro gave way to the message" sh -c "! tmux -L $socket capture-pane -t run -p | grep -q 'V A N T R E L'"
    check "$kind: the message on standard error" test "$(cat "$copies/$kind.err")" = "$message"
    check "$kind: nothing written" test ! -e "$scratch/vantrel"
done
setup=$whole
rm -rf "$copies"

no_bright_colours() { ! grep -q $'\e\[9[0-7]m' <<<"$1"; }
# Each kind of terminal by its terminfo entry: 8 colours (bright by bold), 256, and a name with no
# entry (and no TERM at all), which gets the screen as lines of text as TERM=dumb does.
for term in linux xterm xterm-256color; do
    start 25 TERM=$term
    check "TERM=$term: the picture" wait_for "V A N T R E L"
    colours=$(tm capture-pane -t run -p -e)
    if [ $term = xterm-256color ]; then
        check "TERM=$term: bright white from the bright half" grep -qF $'\e[97m\e[44m' <<<"$colours"
    else
        check "TERM=$term: bright by bold" grep -qF $'\e[1m' <<<"$colours"
        check "TERM=$term: not from the bright half" no_bright_colours "$colours"
    fi
    check "TERM=$term: the frame's glyphs" grep -qF "╔══" <<<"$(tm capture-pane -t run -p)"
    tm send-keys -t run Escape
    check "TERM=$term: Escape" wait_for "EXIT=1"
done
for unknown in "TERM=vantrel-no-such-terminal" "-u TERM"; do
    new_run 60 "cd '$scratch' && env $unknown LANG=C.UTF-8 '$setup'; echo \"EXIT=\$?\"; sleep 60"
    check "$unknown: the screen as text" wait_for "V A N T R E L"
    check "$unknown: a row of dashes below it" wait_for "$(repeat - 80)"
    tm send-keys -t run Escape
    check "$unknown: Escape" wait_for "EXIT=1"
done

# A root that holds nothing but the installer, no terminfo entry either: the built-in rows of
# the families draw the same screen (needs root, for chroot).
if [ "$(id -u)" = 0 ] && command -v chroot >/dev/null; then
    root=$scratch/root
    mkdir -p "$root"
    cp "$setup" "$root/setup"
    for term in tmux-256color xterm-256color linux; do
        new_run 25 "cd / && env -i TERM=$term LANG=C.UTF-8 $(command -v chroot) '$root' /setup; echo \"EXIT=\$?\"; sleep 60"
        check "no entry, TERM=$term: the picture" wait_for "V A N T R E L"
        colours=$(tm capture-pane -t run -p -e)
        if [ $term = linux ]; then
            check "no entry, TERM=$term: bright by bold" grep -qF $'\e[1m' <<<"$colours"
            check "no entry, TERM=$term: not from the bright half" no_bright_colours "$colours"
        else
            check "no entry, TERM=$term: bright white" grep -qF $'\e[97m\e[44m' <<<"$colours"
        fi
        check "no entry, TERM=$term: cursor hidden at the intro" test "$(tm display -t run -p '#{cursor_flag}')" = 0
        tm send-keys -t run Enter
        check "no entry, TERM=$term: the prompt" wait_for "Enter the destination drive/directory:"
        tm send-keys -t run Escape
        check "no entry, TERM=$term: Escape cancels" wait_for "EXIT=2"
    done
fi

exit $fail
