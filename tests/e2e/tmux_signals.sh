#!/usr/bin/env bash
# Signals in a real terminal: the terminal comes back as it was (stty settings, a visible cursor,
# the normal screen) and the run ends by the signal; a suspended installer gives the terminal
# back and takes it again, redrawn, when it resumes.
set -u
. "$(dirname "$0")/tmux_lib.sh"
# A copy of its own, so that its process is found by its path while other checks run too.
cp "$1" "$scratch/setup-under-test"
setup=$scratch/setup-under-test
emulator=$(emulator_for "$setup")

installer_pid() { pgrep -f -n "^${emulator:+$emulator }$setup\$"; }
start() {
    new_run 25 "cd '$scratch' && stty -g >before; TERM=tmux-256color LANG=C.UTF-8 $emulator '$setup'; echo \"EXIT=\$?\"; stty -g >after; echo SAVED; sleep 60"
}

for sig in INT TERM HUP; do
    start
    wait_for "V A N T R E L" >/dev/null
    tm send-keys -t run Enter
    check "$sig: at the destination prompt" wait_for "Enter the destination drive/directory:"
    kill -s "$sig" "$(installer_pid)"
    number=$(kill -l "$sig")
    check "$sig: the run ends by the signal" wait_for "EXIT=$((128 + number))"
    wait_for SAVED >/dev/null # the settings after the run are written once it has ended
    check "$sig: the terminal's settings are back" cmp -s "$scratch/before" "$scratch/after"
    check "$sig: the cursor is visible" test "$(tm display -t run -p '#{cursor_flag}')" = 1
    check "$sig: the normal screen" test "$(tm display -t run -p '#{alternate_on}')" = 0
done

# Suspending needs job control, as a user's shell has it: an interactive shell in the pane.
new_run 25 "env -i PATH=$PATH HOME=$scratch TERM=tmux-256color LANG=C.UTF-8 bash --norc -i"
sleep 0.3
tm send-keys -t run "cd '$scratch' && $emulator '$setup'; echo \"EXIT=\$?\"" Enter
wait_for "V A N T R E L" >/dev/null
pid=$(installer_pid)
kill -s TSTP "$pid"
check "TSTP: the terminal is given back" sh -c "sleep 0.5; test \"\$(tmux -L $socket display -t run -p '#{alternate_on}')\" = 0"
check "TSTP: the run is stopped" sh -c "grep -q '^State:.*T' /proc/$pid/status"
tm send-keys -t run "fg" Enter # the shell resumes the job in the foreground
check "CONT: the picture is drawn again" wait_for "V A N T R E L"
check "CONT: the screen is taken again" test "$(tm display -t run -p '#{alternate_on}')" = 1
tm send-keys -t run Escape
check "CONT: keys work again" wait_for "EXIT=1"
exit $fail
