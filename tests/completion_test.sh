#!/usr/bin/env bash
# completion_test.sh - the shell completions, as bash, zsh and fish load them,
# from a table of partial command lines and the words each must offer.
#   completion_test.sh SHARE BINDIR
# SHARE holds bash-completion/completions/, zsh/vendor-completions/ and
# fish/vendor_completions.d/ as /usr/share does (the build's
# completion/share, or an installed or unpacked one); BINDIR holds the
# commands (fish completes only commands it can find).
set -euo pipefail
share=$(cd "$1" && pwd) bin=$(cd "$2" && pwd)

missing=()
[ -r /usr/share/bash-completion/bash_completion ] || missing+=(bash-completion)
command -v zsh >/dev/null || missing+=(zsh)
command -v fish >/dev/null || missing+=(fish)
if [ ${#missing[@]} -gt 0 ]; then
  echo "completion_test: install ${missing[*]} (scripts/setup --tests does)"
  exit 1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/home" "$work/here"
cd "$work/here"
# Two databases, one with a blank in its name, one in a folder; a .dir and a
# .pag that have no partner; lists; a file of another kind.
touch colours.dir colours.pag old.dir old.pag "my colours.dir" "my colours.pag" orphan.dir lonely.pag \
  palette.txt notes.md
mkdir lists
touch lists/autumn.dir lists/autumn.pag lists/spring.txt
every_file="colours.dir, colours.pag, lists, lonely.pag, my colours.dir, my colours.pag, notes.md, old.dir, old.pag, orphan.dir, palette.txt"
bases="colours, lists, my colours, old"

# SHELLS [LINE] WORDS: the words (", " between them) that completing the
# end of LINE offers in each of SHELLS ("all", or some of bash zsh fish),
# as a set. A folder's trailing "/" and an option's trailing "=" are dropped
# before comparing, as is the "--option=" that fish repeats before a value.
cases=$(cat <<EOF
all [tintab-dump --fo] --format
all [tintab-dump --] --color, --colour, --count, --format, --help, --near, --salvage, --unique, --version
all [tintab-dump -] --color, --colour, --count, --format, --help, --near, --salvage, --unique, --version
all [tintab-dump --format=] ase, css, csv, gpl, html, json, list, scss, tailwind
all [tintab-dump --format=j] json
all [tintab-dump --colour=] always, auto, never
all [tintab-dump --color=n] never
all [tintab-dump --near=]
all [tintab-dump ] $bases
all [tintab-dump lists/] lists/autumn
all [tintab-dump my] my colours
all [tintab-dump --format=json ] $bases
all [tintab-dump --near=#102030 c] colours
all [tintab-dump colours ]
all [tintab-dump -- --f]
all [tintab-lint --d] --distance
all [tintab-lint --distance=]
all [tintab-lint ] lists, palette.txt
all [tintab-lint palette.txt ] lists, palette.txt
all [tintab-lint lists/] lists/spring.txt
all [tintab-diff --format=] html, json, list
all [tintab-diff --] --format, --help, --update, --version
all [tintab-diff ] $bases, palette.txt
all [tintab-diff --update colours ] $bases, palette.txt
bash fish [tintab-diff colours palette.txt ]
zsh [tintab-diff colours palette.txt ] --format, --help, --update, --version
all [tintab-sync --] --dry-run, --help, --replace-damaged, --version
all [tintab-sync ] lists, palette.txt
all [tintab-sync --dry-run l] lists
bash fish [tintab-sync palette.txt ]
zsh [tintab-sync palette.txt ] --dry-run, --help, --replace-damaged, --version
all [tintab-import --] --format, --help, --verbose, --version
all [tintab-import --format=] ase, auto, css, csv, gpl, hex-name, json
all [tintab-import --format=h] hex-name
all [tintab-import ] $every_file
all [tintab-import palette.txt ] $every_file
all [tintab-serve --] --help, --listen, --quiet, --version
all [tintab-serve ] $bases, palette.txt
all [tintab-serve --quiet colours ] $bases, palette.txt
all [tintab ] $every_file
all [tintab -]
all [tintab out.txt ] lists, palette.txt
all [tintab --version ] lists, palette.txt
all [tintab -- l] lists
all [tintab out palette.txt ]
EOF
)

# Each shell's driver prints, for each line given, the words it offers, one
# "<w>WORD" a line, then "<end>".

bash_driver() {
  XDG_DATA_DIRS=$share bash --norc --noprofile -c '
    source /usr/share/bash-completion/bash_completion
    compopt() { :; }   # outside a real completion there is nothing to set
    for line in "$@"; do
      # The words as readline splits them: at blanks, and "=" as a word of its own.
      read -ra blank_split <<<"$line"
      [[ $line == *" " ]] && blank_split+=("")
      COMP_WORDS=()
      for w in "${blank_split[@]}"; do
        if [[ $w == *=* ]]; then COMP_WORDS+=("${w%%=*}" "=" "${w#*=}"); else COMP_WORDS+=("$w"); fi
      done
      COMP_CWORD=$((${#COMP_WORDS[@]} - 1)) COMP_LINE=$line COMP_POINT=${#line}
      COMPREPLY=()
      cmd=${COMP_WORDS[0]}
      complete -p "$cmd" >/dev/null 2>&1 || _completion_loader "$cmd"
      spec=$(complete -p "$cmd")
      fn=${spec#*-F }
      fn=${fn%% *}
      "$fn" "$cmd" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
      for w in "${COMPREPLY[@]}"; do printf "<w>%s\n" "$w"; done
      echo "<end>"
    done' driver "$@"
}

zsh_driver() {
  cat >"$work/driver.zsh" <<'ZSH'
# Types each line into an interactive zsh on a pseudo-terminal, presses Tab,
# and prints what the completion added: each word with what goes before it
# (-P and -p, the folder part of a path, say). An interactive zsh takes no
# comments, so none is typed. The markers read back are made when the code
# runs ("<${:-done}>"), so that the echo of what is typed, which the terminal
# may show at any time while zsh is busy, never holds one.
zmodload zsh/zpty
zpty z zsh -f -i
zpty -w z 'PS1=""; unset zle_bracketed_paste'
zpty -w z "fpath=(${(q)ZDOTDIR_FPATH} \$fpath); autoload -Uz compinit; compinit -u -D"
zpty -w z 'bindkey "^I" complete-word'
zpty -w z 'compadd() {
  if [[ ${@[1,(i)(-|--)]} == *-(O|A|D)\ * ]]; then builtin compadd "$@"; return; fi
  local -a hits pre hidden; builtin compadd -A hits "$@"
  zparseopts -E P:=pre p:=hidden
  local h w; for h in $hits; do w=${hidden[2]}${pre[2]}$h; print -r -- "<${:-hit}>${(q)w}</${:-hit}>"; done
  builtin compadd "$@"
}'
zpty -w z '_done() { print -r -- "<${:-done}>"; compstate[insert]=""; compstate[list]=""; }'
zpty -w z 'print "<${:-ready}>"'
zpty -r z out '*<ready>*'
for line in "$@"; do
  zpty -w z 'comppostfuncs=(_done)'
  zpty -w -n z "$line"$'\t'
  zpty -r z out '*<done>*'
  rest=$out
  while [[ $rest == *"<hit>"*"</hit>"* ]]; do
    rest=${rest#*<hit>}
    print -r -- "<w>${(Q)${(Q)rest%%</hit>*}}"
    rest=${rest#*</hit>}
  done
  print "<end>"
  zpty -w -n z $'\C-e\C-u'
done
zpty -d z
ZSH
  ZDOTDIR_FPATH="$share/zsh/vendor-completions" timeout 60 zsh -f "$work/driver.zsh" "$@"
}

fish_driver() {
  # The vendor folders come from XDG_DATA_DIRS, as on an installed system.
  HOME=$work/home XDG_CONFIG_HOME=$work/home XDG_DATA_HOME=$work/home XDG_DATA_DIRS=$share PATH="$bin:$PATH" \
    fish -c 'for line in $argv
        for w in (complete -C $line)
          printf "<w>%s\n" (string split -f1 \t -- $w)
        end
        echo "<end>"
      end' "$@"
}

# The words as the table writes them: sorted, joined by ", ".
normalized() {
  local line=$1 word value_prefix=""
  local last=${line##* }
  [[ $last == --*=* ]] && value_prefix=${last%%=*}=
  while IFS= read -r word; do
    word=${word#"$value_prefix"}
    word=${word%/}
    word=${word%=}
    printf '%s\n' "$word"
  done | LC_ALL=C sort -u | paste -sd, - | sed 's/,/, /g'
}

failures=0
for shell in bash zsh fish; do
  lines=() wants=()
  while IFS= read -r row; do
    [ -n "$row" ] || continue
    shells=${row%% \[*} line=${row#*\[} want=${row##*\]}
    line=${line%\]*} want=${want# }
    [ "$shells" = all ] || [[ " $shells " == *" $shell "* ]] || continue
    lines+=("$line")
    wants+=("$(printf '%s\n' "${want//, /$'\n'}" | sed '/^$/d' | LC_ALL=C sort -u | paste -sd, - | sed 's/,/, /g')")
  done <<<"$cases"
  output=$("${shell}_driver" "${lines[@]}" 2>"$work/$shell.err") || {
    echo "$shell: the driver failed: $(cat "$work/$shell.err")"
    failures=$((failures + 1))
    continue
  }
  i=0 words=()
  while IFS= read -r out; do
    if [ "$out" = "<end>" ]; then
      got=$(printf '%s\n' "${words[@]+"${words[@]}"}" | sed '/^$/d' | normalized "${lines[i]}")
      if [ "$got" != "${wants[i]}" ]; then
        echo "$shell: [${lines[i]}] offers [$got], not [${wants[i]}]"
        failures=$((failures + 1))
      fi
      i=$((i + 1)) words=()
    elif [[ $out == "<w>"* ]]; then
      words+=("${out#<w>}")
    fi
  done < <(printf '%s\n' "$output" | tr -d '\r')
  if [ "$i" -ne "${#lines[@]}" ]; then
    echo "$shell: answered $i of ${#lines[@]} lines; stderr: $(cat "$work/$shell.err")"
    failures=$((failures + 1))
  fi
done
# A syntax error would show above as missing words; these say where it is.
for f in "$share"/zsh/vendor-completions/_*; do zsh -n "$f" || failures=$((failures + 1)); done
for f in "$share"/fish/vendor_completions.d/*.fish; do fish --no-execute "$f" || failures=$((failures + 1)); done
for f in "$share"/bash-completion/completions/*; do bash -n "$f" || failures=$((failures + 1)); done

[ "$failures" -eq 0 ] || { echo "completion test: $failures failures"; exit 1; }
echo "completion test passed"
