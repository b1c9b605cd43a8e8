#!/usr/bin/env zsh -f
# What zsh's completion offers at the end of a command line, one match a line, from the
# completion function in FPATH_DIR: an interactive zsh in a pseudo-terminal is given the line
# and a Tab, and compadd writes down each match instead of showing it.
#   zsh_complete.zsh FPATH_DIR OUT 'command line'
zmodload zsh/zpty
dir=$1 out=$2 line=$3
: >$out
zpty z zsh -f -i
zpty -w z "fpath=($dir \$fpath); autoload -Uz compinit; compinit -u -D; PROMPT=''"
zpty -w z "zstyle ':completion:*' list-grouped false; zstyle ':completion:*' insert-tab false"
zpty -w z "compadd() { if [[ \${@[1,(i)(-|--)]} == *-(O|A|D)\\ * ]]; then builtin compadd \"\$@\"; return; fi; typeset -a hits; builtin compadd -A hits \"\$@\"; (( \$#hits )) && print -l -- \$hits >>$out; }"
zpty -w z "bindkey '^I' complete-word"
# After each completion its end is marked, for this script to wait on.
zpty -w z "mark_end() { print -- '<end>' >>$out; comppostfuncs=(mark_end); }; comppostfuncs=(mark_end)"
zpty -n -w z "$line"$'\t'
for i in {1..300}; do
    grep -qx '<end>' $out && break
    sleep 0.1
done
zpty -d z
grep -qx '<end>' $out || { print -u2 "zsh did not complete '$line'"; exit 1 }
sed -i '/^<end>$/d' $out
