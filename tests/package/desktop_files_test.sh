#!/usr/bin/env bash
# The desktop integration files, judged by their own tools: the menu entry, the metainfo, the
# file type (matched by content, found by GIO as a file manager finds it), the manual pages
# and the bash completion.
#   desktop_files_test.sh SOURCE_DIR BUILD_DIR
set -uo pipefail
SRC=$1
BUILD=$2
BIN=$BUILD/bin
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
for tool in desktop-file-validate appstreamcli update-mime-database gio groff; do
  command -v $tool >/dev/null || { echo "$tool is not installed" >&2; exit 77; }
done
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# ---- menu entry and metainfo -------------------------------------------------------------
out=$(desktop-file-validate "$SRC/resources/desktop/org.vembra2.Player.desktop" 2>&1) && [ -z "$out" ] ||
  fail "desktop-file-validate: $out"
out=$(appstreamcli validate --no-net --strict "$BUILD/desktop/org.vembra2.Player.metainfo.xml" 2>&1) ||
  fail "appstreamcli validate: $out"

# ---- the backup file type, by content where the name says nothing ------------------------
mkdir -p "$tmp/share/mime/packages"
cp "$SRC/resources/desktop/vembra2-mime.xml" "$tmp/share/mime/packages/vembra2.xml"
out=$(XDG_DATA_HOME=$tmp/share update-mime-database "$tmp/share/mime" 2>&1) && [ -z "$out" ] || fail "update-mime-database: $out"
"$BIN/vembra2" mkcard "$tmp/trip.sd" --channels 1 --minutes 1 >/dev/null || fail "mkcard trip.sd"
# The start of a file is what a file manager sniffs.
head -c 65536 "$tmp/trip.sd" >"$tmp/evidence"
head -c 65536 "$tmp/trip.sd" >"$tmp/evidence.bin"
head -c 65536 /dev/zero >"$tmp/zeros"
printf 'index of my photos\n' >"$tmp/photos.idx"
ffmpeg -v error -f lavfi -i testsrc=d=1:s=64x48 -f mpegts "$tmp/clip.ts" || fail "ffmpeg clip.ts"
type_of() {
  XDG_DATA_HOME=$tmp/share gio info -a standard::content-type "$1" 2>/dev/null |
    sed -n 's/^ *standard::content-type: //p'
}
ours=application/x-vembra2-backup
while read -r file want; do
  got=$(type_of "$tmp/$file")
  if [ "$want" = ours ]; then
    [ "$got" = $ours ] || fail "$file: content type '$got', expected $ours"
  else
    [ "$got" != $ours ] || fail "$file: claimed as $ours"
  fi
done <<'CASES'
trip.sd      ours
evidence     ours
evidence.bin ours
zeros        other
photos.idx   other
clip.ts      other
CASES

# ---- manual pages ------------------------------------------------------------------------
for page in vembra2 vembra2-player; do
  file=$BUILD/man/$page.1.gz
  [ -f "$file" ] || { fail "$file missing"; continue; }
  out=$(zcat "$file" | groff -man -ww -z -Tutf8 2>&1) && [ -z "$out" ] || fail "$page.1: groff: $out"
done
# Every command of the tool has its section, with its own options.
if [ -f "$BUILD/man/vembra2.1.gz" ]; then
  text=$(zcat "$BUILD/man/vembra2.1.gz")
  for command in $("$BIN/vembra2" help | awk '{print $1}'); do
    grep -q "^\.SS $command\$" <<<"$text" || fail "vembra2.1 has no section for $command"
  done
  grep -q -- 'entries' <<<"$text" || fail "vembra2.1 lacks the options of list"
fi

# ---- bash completion ---------------------------------------------------------------------
if [ -f /usr/share/bash-completion/bash_completion ]; then
  complete_words() {  # words of the line, the last being completed
    PATH=$BIN:$PATH bash -c '
      source /usr/share/bash-completion/bash_completion
      source "$0"
      COMP_WORDS=("$@"); COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
      COMP_LINE="${COMP_WORDS[*]}"; COMP_POINT=${#COMP_LINE}
      if [ "${COMP_WORDS[0]}" = vembra2 ]; then _vembra2; else _vembra2_player; fi
      printf "%s\n" "${COMPREPLY[@]}"' "$SRC/resources/completion/vembra2" "$@"
  }
  while IFS='|' read -r line want; do
    # shellcheck disable=SC2086
    got=$(complete_words $line | sort -u | tr '\n' ' ')
    [[ " $got" == *" $want "* ]] || fail "completing '$line' gave '$got', expected $want among them"
  done <<'CASES'
vembra2 li|list
vembra2 help mk|mkcard
vembra2 list --en|--entries
vembra2 backup car2://1 out.sd --fr|--from
vembra2 --ver|--version
vembra2-player --gal|--gallery
vembra2-player --show g|gsensor
CASES
else
  echo "bash-completion is not installed: completion not checked" >&2
fi

[ $failures -eq 0 ]
