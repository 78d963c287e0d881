#!/usr/bin/env bash
# The Debian package: scripts/package builds it and lintian finds no error; it holds what an
# installed player needs; its dependencies were computed; and the tree it unpacks to runs
# from wherever it lies: the tool, a card it made itself, the language files, the window.
#   package_test.sh SOURCE_DIR BUILD_DIR
set -uo pipefail
SRC=$1
BUILD=$(cd "$2" && pwd)
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
for tool in dpkg-deb lintian help2man; do
  command -v $tool >/dev/null || { echo "$tool is not installed" >&2; exit 77; }
done
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

deb=$(VEMBRA_BUILD_DIR=$BUILD "$SRC/scripts/package" 2>"$tmp/package.log" | tail -1)
if [ ! -f "$deb" ]; then
  cat "$tmp/package.log" >&2
  echo "FAIL: scripts/package wrote no package" >&2
  exit 1
fi
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$BUILD/CMakeCache.txt")
[ "$(basename "$deb")" = "vembra2_${version}_$(dpkg --print-architecture).deb" ] || fail "package named $deb"
grep -E '^E: ' "$tmp/package.log" >&2 && fail "lintian errors"

# ---- what it holds -----------------------------------------------------------------------
contents=$(dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|')
for path in \
  /usr/bin/vembra2 /usr/bin/vembra2-player \
  /usr/share/vembra2/Language/de_DE.ini \
  /usr/share/applications/org.vembra2.Player.desktop \
  /usr/share/metainfo/org.vembra2.Player.metainfo.xml \
  /usr/share/icons/hicolor/scalable/apps/vembra2-player.svg \
  /usr/share/mime/packages/vembra2.xml \
  /usr/share/man/man1/vembra2.1.gz /usr/share/man/man1/vembra2-player.1.gz \
  /usr/share/bash-completion/completions/vembra2 /usr/share/bash-completion/completions/vembra2-player \
  /usr/share/doc/vembra2/copyright /usr/share/doc/vembra2/changelog.gz; do
  grep -qx "$path" <<<"$contents" || fail "the package lacks $path"
done
grep -q '^/usr/local' <<<"$contents" && fail "the package installs under /usr/local"
# Dependencies come from the binaries: the libraries they link are named without anyone typing them.
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libavcodec libqt6widgets6 libsystemd0 libc6; do
  grep -q "$lib" <<<"$depends" || fail "Depends lacks $lib: $depends"
done

# ---- the unpacked tree runs from where it lies -------------------------------------------
root=$tmp/root
dpkg-deb -x "$deb" "$root"
bin=$root/usr/bin
export HOME=$tmp/home XDG_CONFIG_HOME=$tmp/home/.config QT_QPA_PLATFORM=offscreen
mkdir -p "$HOME"
out=$("$bin/vembra2" --version) && [ "$out" = "vembra2 $version" ] || fail "vembra2 --version: $out"
out=$("$bin/vembra2-player" --version) && [ "$out" = "vembra2-player $version" ] || fail "vembra2-player --version: $out"
"$bin/vembra2" mkcard "$tmp/card.img" --channels 2 --minutes 1 >/dev/null || fail "vembra2 mkcard"
out=$("$bin/vembra2" list "$tmp/card.img" --json) && grep -q '"rows"' <<<"$out" || fail "vembra2 list: $out"
# The language files are found beside the unpacked program, not at the configured prefix.
out=$("$bin/vembra2" language list --json)
grep -q "\"folder\": *\"$root/usr/share/vembra2/Language\"" <<<"$out" ||
  fail "the unpacked tree does not find its language files: $(head -c 300 <<<"$out")"
"$bin/vembra2-player" --gallery --screenshot "$tmp/gallery.png" || fail "vembra2-player --gallery --screenshot"
[ -s "$tmp/gallery.png" ] || fail "the gallery picture was not written"

[ $failures -eq 0 ]
