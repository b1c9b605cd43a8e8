#!/usr/bin/env bash
# The cursor of the demo installer in real terminals (tmux as tmux, as screen and as xterm): hidden
# at the intro and at questions, visible in the destination field in both of its shapes, and the
# shape by DECSCUSR only where the terminal's terminfo entry has Ss. The bytes the installer
# writes are read through tmux's pipe-pane.
set -u
setup=$(realpath "$1")
. "$(dirname "$0")/tmux_lib.sh"
emulator=$(emulator_for "$setup")

cursor() { tm display -t run -p '#{cursor_flag},#{cursor_x},#{cursor_y}'; }
# Waits up to 5 s for the cursor to stand as expected.
wait_cursor() {
    for _ in $(seq 50); do
        [ "$(cursor)" = "$1" ] && return 0
        sleep 0.1
    done
    return 1
}
# The DECSCUSR sequences the installer sent so far, one per line as "N q".
styles_sent() { grep -ao $'\e\\[[0-9]* q' "$scratch/out.log" | tr -d '\033['; }

for term in tmux-256color screen xterm-256color; do
    rm -rf "$scratch/vantrel" "$scratch/out.log"
    new_run 25 "cd '$scratch' && env TERM=$term LANG=C.UTF-8 $emulator '$setup'; echo \"EXIT=\$?\"; sleep 60"
    tm pipe-pane -t run -O "cat >'$scratch/out.log'"
    wait_for "V A N T R E L" >/dev/null
    check "$term: hidden at the intro" test "$(cursor | cut -d, -f1)" = 0
    tm send-keys -t run Enter
    # C:\VANTREL stands from column 11 of row 10; the cursor after it, in insert mode.
    check "$term: visible in the field, after the text" wait_cursor 1,21,10
    tm send-keys -t run Left
    check "$term: moved by Left" wait_cursor 1,20,10
    tm send-keys -t run IC
    sleep 0.3
    check "$term: still visible when overwriting" wait_cursor 1,20,10
    tm send-keys -t run IC
    sleep 0.3
    check "$term: and when inserting again" wait_cursor 1,20,10
    tm send-keys -t run Right Enter
    check "$term: the read-me" wait_for "File Browser : Use"
    check "$term: hidden in the pager" test "$(cursor | cut -d, -f1)" = 0
    tm send-keys -t run Escape
    check "$term: the run ended" wait_for "EXIT=0"
    if [ "$term" = screen ]; then
        check "$term: no DECSCUSR where the terminal has no Ss" test -z "$(styles_sent)"
    else
        # Insert (block), overwrite (underline), insert, then the terminal's own style (its Se)
        # as the run ends.
        check "$term: the shapes by DECSCUSR, then the terminal's own" \
            test "$(styles_sent | tr '\n' ' ')" = "1 q 3 q 1 q 2 q "
    fi
done

# A question hides the cursor: the overwrite question of a second installation.
new_run 25 "cd '$scratch' && env TERM=tmux-256color LANG=C.UTF-8 $emulator '$setup'; echo \"EXIT=\$?\"; sleep 60"
wait_for "V A N T R E L" >/dev/null
tm send-keys -t run Enter
wait_for "Enter the destination drive/directory:" >/dev/null
tm send-keys -t run Enter
check "question: asked" wait_for "Overwrite this file [Yes/No/Always]?"
check "question: the cursor hidden" test "$(cursor | cut -d, -f1)" = 0
tm send-keys -t run a
wait_for "File Browser : Use" >/dev/null
tm send-keys -t run Escape
check "question: the run ended" wait_for "EXIT=0"

exit $fail
