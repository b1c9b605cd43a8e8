#!/usr/bin/env bash
# The manual page and the bash, zsh and fish completions keep up with the tool: every command and
# every option that `vantrel --help` and each `vantrel COMMAND --help` show appears in
# vantrel(1), and each completion offers it for that command.   doc_test.sh VANTREL DOC_DIR
set -euo pipefail
vantrel=$1 doc=$2
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# The options of one --help: the first column of its "Options:" section, split at commas.
options_of() { # [command]
    "$vantrel" "$@" --help | awk '
        /^[A-Za-z]+:$/ { section = $0; next }
        section == "Options:" && /^  -/ { n = split($1, names, ","); for (i = 1; i <= n; i++) print names[i] }'
}
commands=$("$vantrel" --help | awk '/^Subcommands:$/ { on = 1; next } on && /^  [a-z]/ { print $1 }')
[ -n "$commands" ] || fail "vantrel --help lists no commands"

# The manual page's source with roff's \- as plain minus signs.
page=$(sed 's/\\-/-/g' "$doc/vantrel.1")
has_word() { # text word: the word on its own, not inside a longer option or name
    grep -qE -- "(^|[^-a-z])$2([^-a-z]|\$)" <<<"$1"
}

# What each shell offers after "vantrel [COMMAND] -".
bash_offers() { # [command]
    bash -c 'source "$1"; shift; COMP_WORDS=(vantrel "$@" -); COMP_CWORD=${#COMP_WORDS[@]}
             COMP_CWORD=$((COMP_CWORD - 1)); _vantrel; printf "%s\n" "${COMPREPLY[@]}"' \
        _ "$doc/vantrel.bash-completion" "$@"
}
fish_offers() { # [command]
    fish -c "source '$doc/vantrel.fish-completion'; complete -C 'vantrel $* -'" | cut -f1
}
# zsh's, from an interactive zsh in a pseudo-terminal (zsh_complete.zsh).
zsh_functions=$(mktemp -d)
trap 'rm -rf "$zsh_functions"' EXIT
cp "$doc/vantrel.zsh-completion" "$zsh_functions/_vantrel"
zsh_offers() { # [command]
    zsh -f "$(dirname "$0")/zsh_complete.zsh" "$zsh_functions" "$zsh_functions/offered" \
        "vantrel ${*:+$* }-" && sort -u "$zsh_functions/offered"
}

for command in "" $commands; do
    label=${command:-vantrel}
    options=$(options_of $command)
    [ -n "$options" ] || fail "$label --help shows no options"
    offered_bash=$(bash_offers $command)
    offered_fish=$(fish_offers $command)
    offered_zsh=$(zsh_offers $command)
    for option in $options; do
        has_word "$page" "$option" || fail "vantrel.1 does not mention $option (of $label)"
        grep -qxF -- "$option" <<<"$offered_bash" || fail "bash does not offer $option for $label"
        grep -qxF -- "$option" <<<"$offered_fish" || fail "fish does not offer $option for $label"
        grep -qxF -- "$option" <<<"$offered_zsh" || fail "zsh does not offer $option for $label"
    done
done

# The commands themselves, after "vantrel ".
offered_bash=$(bash -c 'source "$1"; COMP_WORDS=(vantrel ""); COMP_CWORD=1; _vantrel
                        printf "%s\n" "${COMPREPLY[@]}"' _ "$doc/vantrel.bash-completion")
offered_fish=$(fish -c "source '$doc/vantrel.fish-completion'; complete -C 'vantrel '" | cut -f1)
offered_zsh=$(zsh -f "$(dirname "$0")/zsh_complete.zsh" "$zsh_functions" "$zsh_functions/offered" \
    "vantrel " && cat "$zsh_functions/offered")
for command in $commands; do
    grep -q "^\.B $command\$" "$doc/vantrel.1" || fail "vantrel.1 has no entry for the command $command"
    grep -qxF "$command" <<<"$offered_bash" || fail "bash does not offer the command $command"
    grep -qxF "$command" <<<"$offered_fish" || fail "fish does not offer the command $command"
    grep -qxF "$command" <<<"$offered_zsh" || fail "zsh does not offer the command $command"
done

fish --no-execute "$doc/vantrel.fish-completion" || fail "vantrel.fish-completion does not parse"

[ "$failures" -eq 0 ] || exit 1
echo "manual page and completions: every command and option of --help: ok"
