#!/usr/bin/env bash
# vantrel keygen and sign in a real terminal (tmux): the password is asked twice for a new key,
# never echoed, and the key it encrypts opens in minisign with it; a wrong one is refused.
set -u
vantrel=$(realpath "$1")
. "$(dirname "$0")/../e2e/tmux_lib.sh"
password="tmux-secret-77"

new_run 25 "cd '$scratch' && '$vantrel' keygen key; echo EXIT=\$?; sleep 60"
check "keygen asks for the password" wait_for "Password for key:"
tm send-keys -t run "$password" Enter
check "and again" wait_for "The same password again:"
tm send-keys -t run "$password" Enter
check "keygen: exit status 0" sh -c "for i in \$(seq 100); do tmux -L $socket capture-pane -t run -p | grep -q EXIT=0 && exit 0; sleep 0.1; done; exit 1"
check "the password is not echoed" sh -c "! tmux -L $socket capture-pane -t run -p | grep -qF '$password'"
check "minisign opens the key with it" sh -c "cd '$scratch' && echo x > f && printf '%s\n' '$password' | minisign -Sm f -s key >/dev/null 2>&1 && minisign -Vm f -p key.pub >/dev/null"

new_run 25 "cd '$scratch' && '$vantrel' sign f --key key; echo EXIT=\$?; sleep 60"
check "sign asks for the password" wait_for "Password for key:"
tm send-keys -t run "not-the-password" Enter
check "a wrong password is refused" sh -c "for i in \$(seq 100); do tmux -L $socket capture-pane -t run -p | grep -q EXIT=1 && exit 0; sleep 0.1; done; exit 1"
check "with its message" wait_for "the password is not this key's"
check "and not echoed" sh -c "! tmux -L $socket capture-pane -t run -p | grep -qF 'not-the-password'"

exit $fail
