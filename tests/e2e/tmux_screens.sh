#!/usr/bin/env bash
# The installer's windows, dialogs and pager in a real terminal (tmux, 80x25, 256 colours):
# each screen's cells, text and colours as the terminal shows them.
set -u
screens=$(realpath "$1")
. "$(dirname "$0")/tmux_lib.sh"

show() {
    new_run 25 "cd '$scratch' && TERM=tmux-256color LANG=C.UTF-8 '$screens' $1; echo \"EXIT=\$?\"; sleep 60"
}

show list
check "list: shown" wait_for "The installed files"
check "list: title in the top edge" \
    test "$(cells 5 3 74)" = "┌$(repeat ─ 25) The installed files $(repeat ─ 26)┐"
check "list: the last name on the list's last row but one" \
    test "$(cells 12 3 37)" = "│ GAME.DAT$(repeat ' ' 6)a file of the demo$(repeat ' ' 3)"
check "list: a blank last row after the scroll" test "$(cells 13 3 74)" = "│$(repeat ' ' 72)│"
check "list: bottom edge" test "$(cells 14 3 74)" = "└$(repeat ─ 72)┘"
check "list: labels" test "$(cells 17 3 45)" = "│   Current file$(repeat ' ' 23)Total "
check "list: full and half gauges" \
    test "$(cells 18 3 70)" = "│   $(repeat █ 30)     $(repeat █ 15)$(repeat ' ' 16)"
check "list: the frame in cyan" grep -qF $'\e[36m┌' <<<"$(row_colours 5)"
check "list: the background shade around it" test "$(cells 7 0 3)" = "▒▒▒"
tm send-keys -t run Enter
check "list: a key ends it" wait_for "EXIT=0"

show prompt
check "prompt: shown" wait_for "Destination Directory"
check "prompt: title" test "$(cells 7 8 64)" = "┌$(repeat ─ 19) Destination Directory $(repeat ─ 20)┐"
check "prompt: the prompt line" test "$(cells 9 8 41)" = "│  Enter the destination drive/directory:"
check "prompt: the pre-filled field" test "$(cells 10 8 64)" = "│  C:\\DEMO$(repeat ' ' 53)│"
check "prompt: the field is black on cyan" grep -qF $'\e[30m\e[46mC:\\DEMO' <<<"$(row_colours 10)"
check "prompt: the cursor after the text" test "$(tm display -t run -p '#{cursor_x},#{cursor_y},#{cursor_flag}')" = "18,10,1"
tm send-keys -t run Escape
check "prompt: Escape ends it" wait_for "EXIT=0"
check "prompt: the screen behind it comes back" test "$(cells 10 0 10)" = "$(repeat ▒ 10)"

show question
check "question: title" wait_for " Question "
# The box follows its longer line: 41 wide, so its frame starts at column 18 and text at 21.
check "question: the frame" test "$(cells 7 18 45)" = "┌$(repeat ─ 15) Question $(repeat ─ 18)┐"
check "question: the first line" test "$(cells 9 21 18)" = "C:\\DEMO\\README.TXT"
check "question: the second line" test "$(cells 10 21 36)" = "Overwrite this file [Yes/No/Always]?"
check "question: on blue" grep -qF $'\e[44m' <<<"$(row_colours 9)"
check "question: the first line bright white" grep -qF $'\e[97mC:\\DEMO' <<<"$(row_colours 9)"
check "question: cursor hidden" test "$(tm display -t run -p '#{cursor_flag}')" = 0
tm send-keys -t run q
tm send-keys -t run y
check "question: answered by y" wait_for "EXIT=0"

for i in $(seq 1 40); do echo "Read-me line $i"; done >"$scratch/readme.txt"
show pager
check "pager: header" wait_for " File Browser : Use ↑/↓/Home/End/PgUp/PgDn to move"
check "pager: first line" test "$(row 1)" = "Read-me line 1"
check "pager: 23 lines" test "$(row 23)" = "Read-me line 23"
check "pager: status" test "$(row 24)" = " Press ESC to exit.  On line 1 of 18."
check "pager: bars bright white on dark grey" grep -qF $'\e[97m\e[100m' <<<"$(row_colours 0)"
tm send-keys -t run PageDown
check "pager: PgDn" wait_for "On line 18 of 18."
check "pager: the last line at the bottom" test "$(row 23)" = "Read-me line 40"
tm send-keys -t run Escape
check "pager: Escape ends it" wait_for "EXIT=0"
check "pager: the screen behind it comes back" test "$(cells 12 0 5)" = "▒▒▒▒▒"
exit $fail
