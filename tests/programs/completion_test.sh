#!/usr/bin/env bash
# The bash completion of toolcatalog-cli, loaded the way bash-completion loads it: what TAB offers
# at the end of each command line of a table.
# usage: completion_test.sh COMPLETION_FILE SITE_ROOT CLI
set -u
# shellcheck source-path=SCRIPTDIR source=../support/checks.sh
. "$(dirname "$0")/../support/checks.sh"
root=$2 cli=$3
# shellcheck disable=SC1091
source /usr/share/bash-completion/bash_completion
# shellcheck disable=SC1090
source "$1"

# candidates LINE: what completing at the end of LINE offers, sorted, separated by spaces. The
# words are split as readline splits them: at spaces, and around '=' and ':', which are word
# breaks of their own.
candidates() {
  local line=$1 spaced
  spaced=$(sed 's/[=:]/ & /g' <<<"$line")
  read -ra COMP_WORDS <<<"$spaced"
  [[ $spaced == *' ' ]] && COMP_WORDS+=("")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMP_LINE=$line COMP_POINT=${#line}
  COMPREPLY=()
  _toolcatalog_cli toolcatalog-cli "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort | paste -sd ' '
}

while IFS='|' read -r line expected; do
  check "'$line'" "$expected" "$(candidates "$line")"
done <<EOF
toolcatalog-cli |kinds list page search
toolcatalog-cli l|list
toolcatalog-cli --root http://x/ s|search
toolcatalog-cli list pa|packers patchers
toolcatalog-cli list PE|PE工具
toolcatalog-cli list 加|加密工具
toolcatalog-cli list .N|.NET平台
toolcatalog-cli list 1|1 10 11 12 13 14 15
toolcatalog-cli --max-time 5 list de|debuggers decompilers
toolcatalog-cli -- list un|unpacker
toolcatalog-cli list packers |
toolcatalog-cli page |
toolcatalog-cli search |
toolcatalog-cli kinds |
toolcatalog-cli --|-- --help --max-time --root --version
toolcatalog-cli list --r|--root
toolcatalog-cli -- list -|
toolcatalog-cli --root |$root
toolcatalog-cli --root=|$root
toolcatalog-cli --root=${root%:*}:|${root##*:}
toolcatalog-cli --max-time |
EOF
check "'toolcatalog-cli list ': the page names and labels of the program's own kinds" \
  "$("$cli" kinds | awk -F'\t' '{ sub(/\.htm$/, "", $3); print $3; print $2 }' | LC_ALL=C sort | paste -sd ' ')" \
  "$(candidates 'toolcatalog-cli list ')"

summary
