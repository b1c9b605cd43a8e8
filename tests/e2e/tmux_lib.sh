# Shared by the tmux checks: a tmux server of their own per run, checks that print ok or FAIL,
# and reading the pane. Source it, then call `new_run NAME COMMAND` for each run.
export LC_ALL=C.UTF-8 # bash counts characters, not bytes, in substrings
fail=0
runs=0
socket=""
scratch=$(mktemp -d)
tm() { tmux -L "$socket" "$@"; }
cleanup() {
    [ -n "$socket" ] && tm kill-server 2>/dev/null
    sleep 0.2
    rm -rf "$scratch"
}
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

# The emulator (qemu-user) that runs a program of another processor here, by its ELF header's
# e_machine, or nothing where it runs natively (i386 on x86-64 too).
emulator_for() { # program
    local machine host
    machine=$(od -An -tx1 -j18 -N2 "$1" | tr -d ' \n')
    host=$(uname -m)
    case "$machine:$host" in
    3e00:x86_64 | 0300:x86_64 | 0300:i?86 | b700:aarch64) ;;
    3e00:*) echo qemu-x86_64 ;;
    0300:*) echo qemu-i386 ;;
    b700:*) echo qemu-aarch64 ;;
    esac
}

# Each run gets a tmux server of its own, so no run meets the previous one shutting down.
new_run() { # rows, shell command
    [ -n "$socket" ] && tm kill-server 2>/dev/null
    runs=$((runs + 1))
    socket="vantrel-test-$$-$runs"
    tm -f /dev/null new-session -d -s run -x 80 -y "$1" "$2"
}

# Row N (0-based) of the pane as text; `cells ROW COL COUNT` a part of it (0-based column).
row() { tm capture-pane -t run -p | sed -n "$(($1 + 1))p"; }
row_colours() { tm capture-pane -t run -p -e | sed -n "$(($1 + 1))p"; }
cells() {
    local line
    line=$(row "$1")
    printf '%s' "${line:$2:$3}"
}
repeat() { # text, count
    local out="" i
    for ((i = 0; i < $2; i++)); do out+=$1; done
    printf '%s' "$out"
}
