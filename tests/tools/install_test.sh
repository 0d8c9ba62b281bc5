#!/usr/bin/env bash
# make install and make uninstall (tools/install.sh) over the files a build made. The desktop entry
# passes desktop-file-validate, and the picture types it names are those update-mime-database makes
# of the types file. Into a DESTDIR: exactly the files it should, no cache tool run, and after the
# uninstall nothing but what was there before (a record edited to name other files removes none
# of them). On the real system (no DESTDIR): the cache tools run, failing or missing they fail
# nothing, and their caches go with the folders the install made.
#   tests/tools/install_test.sh <source root> <build dir>
set -uo pipefail

source_root=$(cd "${1:?usage: $0 <source root> <build dir>}" && pwd)
build=$(cd "${2:?usage: $0 <source root> <build dir>}" && pwd)
script=$source_root/tools/install.sh
source "$(dirname "${BASH_SOURCE[0]}")/test_support.sh"

window=false
[ -x "$build/tesserae-vga" ] && window=true

# Every file and link under a folder, and every empty folder, as paths inside it, sorted.
contents() {
  (cd "$1" && find . -mindepth 1 \( -type f -o -type l -o -type d -empty \) | sed 's|^\./||' | sort)
}

same_or_fail() {
  if [ "$2" != "$3" ]; then
    fail "$1"
    diff <(echo "$2") <(echo "$3") | sed 's/^/    /'
  fi
}

# The entry and the picture types.
if ! command -v desktop-file-validate >/dev/null; then
  fail "desktop-file-validate is missing (desktop-file-utils: tools/install-deps.sh)"
else
  entry=$source_root/data/tesserae-vga.desktop
  out=$(desktop-file-validate "$entry" 2>&1) || fail "desktop-file-validate refuses the entry"
  [ -z "$out" ] || fail "desktop-file-validate warns: $out"
fi
mkdir -p "$scratch/data/mime/packages"
cp "$source_root/data/tesserae-mime.xml" "$scratch/data/mime/packages/"
out=$(XDG_DATA_DIRS=$scratch/data update-mime-database "$scratch/data/mime" 2>&1) ||
  fail "update-mime-database refuses the types: $out"
[ -z "$out" ] || fail "update-mime-database warns: $out"
declared=$(sort "$scratch/data/mime/types")
named=$(sed -n 's/^MimeType=//p' "$source_root/data/tesserae-vga.desktop" | tr ';' '\n' | sed '/^$/d' | sort)
same_or_fail "the entry's MimeType is not the declared types" "$declared" "$named"
globs=$(cut -d: -f3 <"$scratch/data/mime/globs2" | grep -v '^#' | sort)
same_or_fail "the types' globs" "$globs" "$(printf '%s\n' '*.ans' '*.idf' '*.xb')"

# Cache tools that note their call, leave a cache as the real ones do, and fail.
mkdir "$scratch/fakebin"
for tool in update-desktop-database:mimeinfo.cache gtk-update-icon-cache:icon-theme.cache \
            update-mime-database:mime.cache; do
  cat >"$scratch/fakebin/${tool%%:*}" <<EOF
#!/bin/sh
for folder; do :; done
echo "${tool%%:*} \$folder" >>"$scratch/calls"
touch "\$folder/${tool#*:}"
[ "${tool%%:*}" != update-mime-database ] || { mkdir -p "\$folder/text"; touch "\$folder/text/x.xml"; }
exit 1
EOF
  chmod +x "$scratch/fakebin/${tool%%:*}"
done
fake_path=$scratch/fakebin:$PATH

# What an install under PREFIX /usr/local puts, inside the DESTDIR.
expected="usr/local/bin/tesserae
usr/local/share/man/man1/tesserae.1
usr/local/share/tesserae/installed"
if $window; then
  icons=$(cd "$build/icons/hicolor" && ls -d -- */apps/tesserae-vga.png)
  [ -n "$icons" ] || fail "no icons drawn in $build/icons"
  expected+="
usr/local/bin/tesserae-vga
usr/local/share/applications/tesserae-vga.desktop
usr/local/share/man/man1/tesserae-vga.1
usr/local/share/mime/packages/tesserae.xml
$(sed 's|^|usr/local/share/icons/hicolor/|' <<<"$icons")"
fi
expected=$(sort <<<"$expected")

# Into an empty DESTDIR, twice: the files, their modes and links; then nothing left.
stage=$scratch/stage
mkdir "$stage"
for round in 1 2; do
  PATH=$fake_path PREFIX=/usr/local DESTDIR=$stage "$script" install "$build" ||
    fail "install into a DESTDIR (round $round) failed"
done
same_or_fail "what an install into a DESTDIR puts" "$expected" "$(contents "$stage")"
cmp -s "$build/tesserae" "$stage/usr/local/bin/tesserae" || fail "bin/tesserae is not the build's"
for path in usr/local/bin/tesserae usr/local/share/man/man1/tesserae.1; do
  mode=$(stat -c %a "$stage/$path")
  case $path in */bin/*) want=755 ;; *) want=644 ;; esac
  [ "$mode" = "$want" ] || fail "$path has mode $mode, not $want"
done
if $window; then
  [ "$(readlink "$stage/usr/local/share/man/man1/tesserae-vga.1")" = tesserae.1 ] ||
    fail "tesserae-vga.1 is not a link to tesserae.1"
  for icon in $icons; do
    cmp -s "$build/icons/hicolor/$icon" "$stage/usr/local/share/icons/hicolor/$icon" ||
      fail "the installed $icon is not the one drawn"
  done
fi
[ ! -e "$scratch/calls" ] || fail "a cache tool ran for a DESTDIR install: $(cat "$scratch/calls")"
make -s -C "$source_root" uninstall PREFIX=/usr/local DESTDIR="$stage" >/dev/null ||
  fail "make uninstall failed"
same_or_fail "what make uninstall left in the DESTDIR" "" "$(contents "$stage")"

# Into a DESTDIR with folders of its own, and a record edited to name files and a folder that
# are not ours: the uninstall keeps all that was there.
stage=$scratch/stage-kept
mkdir -p "$stage/usr/local/bin" "$stage/usr/local/lib" "$stage/usr/local/share/applications" \
         "$stage/etc"
echo other >"$stage/usr/local/share/applications/other.desktop"
echo victim >"$stage/etc/passwd"
before=$(contents "$stage")
PATH=$fake_path PREFIX=/usr/local DESTDIR=$stage "$script" install "$build" ||
  fail "install into a DESTDIR with folders failed"
printf '%s\n' "file /etc/passwd" "file /usr/local/../../etc/passwd" "folder /usr/local/lib" \
  >>"$stage/usr/local/share/tesserae/installed"
PATH=$fake_path PREFIX=/usr/local DESTDIR=$stage "$script" uninstall || fail "uninstall failed"
same_or_fail "what uninstall left of a DESTDIR with folders" "$before" "$(contents "$stage")"

# On the real system, with cache tools that fail: they run over the folders the install made,
# and the uninstall takes their caches away with those folders.
prefix=$scratch/prefix
PATH=$fake_path PREFIX=$prefix "$script" install "$build" 2>"$scratch/err" ||
  fail "an install whose cache tools fail failed: $(cat "$scratch/err")"
if $window; then
  calls=$(sort "$scratch/calls" 2>/dev/null)
  same_or_fail "the cache tools' runs" "$(printf '%s\n' \
    "gtk-update-icon-cache $prefix/share/icons/hicolor" \
    "update-desktop-database $prefix/share/applications" \
    "update-mime-database $prefix/share/mime")" "$calls"
else
  [ ! -e "$scratch/calls" ] || fail "a cache tool ran with no window program installed"
fi
# A DESTDIR install over a prefix whose cache folders exist on this system runs no cache tool.
rm -f "$scratch/calls"
PATH=$fake_path PREFIX=$prefix DESTDIR=$scratch/stage-over "$script" install "$build" ||
  fail "install into a DESTDIR over the prefix failed"
[ ! -e "$scratch/calls" ] || fail "a cache tool ran for a DESTDIR install: $(cat "$scratch/calls")"
PATH=$fake_path PREFIX=$prefix "$script" uninstall 2>/dev/null || fail "uninstall from the prefix failed"
[ ! -e "$prefix" ] || fail "uninstall left in the prefix it made: $(contents "$prefix")"

# With no cache tool to be found at all.
mkdir "$scratch/corebin"
for tool in bash dirname find install ln mkdir mv rm rmdir sort; do
  ln -s "$(command -v "$tool")" "$scratch/corebin/$tool"
done
prefix=$scratch/prefix-bare
PATH=$scratch/corebin PREFIX=$prefix "$script" install "$build" ||
  fail "an install without the cache tools failed"
[ -x "$prefix/bin/tesserae" ] || fail "an install without the cache tools put no bin/tesserae"
PATH=$scratch/corebin PREFIX=$prefix "$script" uninstall || fail "an uninstall without them failed"
[ ! -e "$prefix" ] || fail "uninstall without the cache tools left: $(contents "$prefix")"

# Refusals, before anything is put anywhere.
PREFIX=relative DESTDIR=$scratch/refused "$script" install "$build" 2>/dev/null &&
  fail "a relative PREFIX was taken"
mkdir "$scratch/empty-build"
PREFIX=/usr/local DESTDIR=$scratch/refused "$script" install "$scratch/empty-build" 2>/dev/null &&
  fail "a build folder without the programs was taken"
[ ! -e "$scratch/refused" ] || fail "a refused install put: $(contents "$scratch/refused")"

finish "install and uninstall: all cases pass"
