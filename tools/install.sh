#!/usr/bin/env bash
# Puts the programs and the manual page under $DESTDIR$PREFIX and, where the window program is
# built, its desktop entry, icons and picture types; or takes away what an install put there.
#   PREFIX=/usr/local DESTDIR= tools/install.sh install BUILD_DIR
#   PREFIX=/usr/local DESTDIR= tools/install.sh uninstall
# The install writes down (in share/tesserae/installed) the files it put and the folders it had
# to make; the uninstall removes those files, and those folders once they are empty, nothing
# else. The desktop's caches are brought up to date only on the real system (no DESTDIR), by
# whichever of their tools are found, and a tool that fails fails nothing.
set -euo pipefail

fail() {
  echo "install.sh: $*" >&2
  exit 1
}

source_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
prefix=${PREFIX:-/usr/local}
[[ $prefix == /* ]] || fail "PREFIX must be an absolute path, not '$prefix'"
while [[ $prefix == */ ]]; do prefix=${prefix%/}; done
destdir=${DESTDIR:-}
record=$prefix/share/tesserae/installed

# The files an install may put, under the prefix; the icons come in the sizes the build drew.
fixed_files=(bin/tesserae bin/tesserae-vga share/man/man1/tesserae.1 share/man/man1/tesserae-vga.1
             share/applications/tesserae-vga.desktop share/mime/packages/tesserae.xml)
icon_pattern='^share/icons/hicolor/[0-9]+x[0-9]+/apps/tesserae-vga\.png$'

ours() {
  local relative=${1#"$prefix"/} name
  [[ $1 == "$prefix"/* ]] || return 1
  for name in "${fixed_files[@]}"; do [[ $relative == "$name" ]] && return 0; done
  [[ $relative =~ $icon_pattern ]]
}

# The record's lines ("file PATH", "folder PATH", paths as on the installed system), those of
# another kind or outside what an install puts left out: the record decides nothing beyond them.
files=()
folders=()
read_record() {
  local kind path
  [ -f "$destdir$record" ] || return 0
  while read -r kind path; do
    case $kind in
      file) if ours "$path"; then files+=("$path"); fi ;;
      folder) folders+=("$path") ;;
    esac
  done <"$destdir$record"
}

# A folder counts only as one of the folders above a file the record lists, or above the record.
folder_is_above_ours() {
  local path
  for path in "${files[@]}" "$record"; do [[ $path == "$1"/* ]] && return 0; done
  return 1
}

# The folders above path that do not exist yet, deepest last, noted as made, then made.
make_folders_for() {
  local folder missing=()
  folder=$(dirname "$1")
  while [[ $folder != / && ! -d $destdir$folder ]]; do
    missing=("$folder" "${missing[@]}")
    folder=$(dirname "$folder")
  done
  folders+=("${missing[@]}")
  mkdir -p "$destdir$(dirname "$1")"
}

put() {
  local mode=$1 source=$2 path=$prefix/$3
  [ -f "$source" ] || fail "$source is missing"
  make_folders_for "$path"
  install -m "$mode" "$source" "$destdir$path"
  files+=("$path")
}

put_link() {
  local target=$1 path=$prefix/$2
  make_folders_for "$path"
  ln -sfn "$target" "$destdir$path"
  files+=("$path")
}

note_caches_failure() {
  echo "install.sh: note: $1 failed; the desktop may show the change after its next refresh" >&2
}

# tool folder [arguments]: the tool run over folder where both exist.
refresh() {
  local tool=$1 folder=$2
  shift 2
  [ -d "$folder" ] && command -v "$tool" >/dev/null 2>&1 || return 0
  "$tool" "$@" "$folder" >/dev/null 2>&1 || note_caches_failure "$tool"
}

refresh_caches() {
  refresh update-desktop-database "$prefix/share/applications" -q
  refresh gtk-update-icon-cache "$prefix/share/icons/hicolor" -q -t -f
  refresh update-mime-database "$prefix/share/mime"
}

made_by_us() {
  local folder
  for folder in "${folders[@]}"; do [[ $folder == "$1" ]] && return 0; done
  return 1
}

# Whether nothing but what the find tests name is left under folder.
nothing_else_in() {
  local folder=$1
  shift
  [ -z "$(find "$folder" -mindepth 1 "$@" 2>/dev/null)" ]
}

# A cache in a folder the install made goes with it once nothing but the cache is left there;
# any other cache is brought up to date.
drop_or_refresh_caches() {
  local applications=$prefix/share/applications icons=$prefix/share/icons/hicolor
  local mime=$prefix/share/mime
  if made_by_us "$applications" && nothing_else_in "$applications" ! -name mimeinfo.cache; then
    rm -f "$applications/mimeinfo.cache"
  else
    refresh update-desktop-database "$applications" -q
  fi
  if made_by_us "$icons" && nothing_else_in "$icons" -type f ! -name icon-theme.cache; then
    rm -f "$icons/icon-theme.cache"
  else
    refresh gtk-update-icon-cache "$icons" -q -t -f
  fi
  # The picture types' database is made from share/mime/packages alone.
  if made_by_us "$mime" && nothing_else_in "$mime/packages"; then
    find "$mime" -mindepth 1 -maxdepth 1 ! -name packages -exec rm -rf {} +
  else
    refresh update-mime-database "$mime"
  fi
}

install_all() {
  local build icon size window=false
  build=$(cd "${1:?usage: tools/install.sh install BUILD_DIR}" && pwd)
  [ -x "$build/tesserae" ] || fail "$build/tesserae is not built"
  [ -x "$build/tesserae-vga" ] && window=true
  read_record
  put 755 "$build/tesserae" bin/tesserae
  put 644 "$source_root/docs/tesserae.1" share/man/man1/tesserae.1
  if $window; then
    local icons=("$build"/icons/hicolor/*/apps/tesserae-vga.png)
    [ -f "${icons[0]}" ] || fail "the icons are not drawn in $build/icons (make_icon)"
    put 755 "$build/tesserae-vga" bin/tesserae-vga
    put_link tesserae.1 share/man/man1/tesserae-vga.1
    put 644 "$source_root/data/tesserae-vga.desktop" share/applications/tesserae-vga.desktop
    put 644 "$source_root/data/tesserae-mime.xml" share/mime/packages/tesserae.xml
    for icon in "${icons[@]}"; do
      size=${icon%/apps/*}
      size=${size##*/}
      put 644 "$icon" "share/icons/hicolor/$size/apps/tesserae-vga.png"
    done
  fi
  make_folders_for "$record"
  {
    echo "# What make install put here; make uninstall reads it."
    printf 'file %s\n' "${files[@]}" | sort -u
    if [ ${#folders[@]} -gt 0 ]; then printf 'folder %s\n' "${folders[@]}" | sort -u; fi
  } >"$destdir$record.new"
  mv -f "$destdir$record.new" "$destdir$record"
  if [ -z "$destdir" ] && $window; then refresh_caches; fi
}

uninstall_all() {
  local path name folder desktop_files=false
  read_record
  # Without a record (an install older than it), the files an install may put, no folders.
  if [ ! -f "$destdir$record" ]; then
    for name in "${fixed_files[@]}"; do files+=("$prefix/$name"); done
    for path in "$destdir$prefix"/share/icons/hicolor/*/apps/tesserae-vga.png; do
      [ -f "$path" ] && files+=("${path#"$destdir"}")
    done
  fi
  for path in "${files[@]}"; do
    if [ -e "$destdir$path" ] || [ -L "$destdir$path" ]; then
      rm -f "$destdir$path"
      [[ $path == "$prefix"/bin/* || $path == "$prefix"/share/man/* ]] || desktop_files=true
    fi
  done
  rm -f "$destdir$record"
  local kept=()
  for folder in "${folders[@]}"; do folder_is_above_ours "$folder" && kept+=("$folder"); done
  folders=("${kept[@]}")
  if [ -z "$destdir" ] && $desktop_files; then drop_or_refresh_caches; fi
  # Deepest first: a folder sorts after the folders above it.
  if [ ${#folders[@]} -gt 0 ]; then
    printf '%s\n' "${folders[@]}" | LC_ALL=C sort -ru | while read -r folder; do
      rmdir "$destdir$folder" 2>/dev/null || true
    done
  fi
}

case "${1:-}" in
  install) install_all "${2:-}" ;;
  uninstall) uninstall_all ;;
  *) fail "usage: tools/install.sh install BUILD_DIR | uninstall (PREFIX and DESTDIR from the environment)" ;;
esac
