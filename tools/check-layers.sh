#!/usr/bin/env bash
# Holds the folders to dependencies that point one way, from the top down. A file may include the
# files of its own folder and of the layers below its own; an include from a layer above, or from
# another folder of the same layer, fails, and so does a circle of includes among the units (a .h
# and its .cpp are one unit) and a source file in no layer. tests/ and bench/ may include anything.
#   tools/check-layers.sh [root]     root: the source tree, by default the one this script is in
set -euo pipefail

root=${1:-"$(cd "$(dirname "$0")/.." && pwd)"}

# The layers, top first, each a list of folders (or single files). CODE-MAP.md draws them.
layers=(
  "main.cpp tools"
  "program"
  "editor"
  "commands dialogs loading screens"
  "formats"
  "canvas display keys"
  "platform/terminal platform/window platform/web platform/headless"
  "platform/raster"
  "platform/host"
  "platform/pc"
)
free_folders="tests bench"

cd "$root"
mapfile -t files < <(find . \( -name .git -o -name 'build*' -o -name CMakeFiles \) -prune -o \
                          -type f \( -name '*.cpp' -o -name '*.h' \) -print | sed 's|^\./||' | sort)
if [ "${#files[@]}" -eq 0 ]; then
  echo "check-layers: no source files under $root" >&2
  exit 2
fi

layer_rows=$(IFS='|'; echo "${layers[*]}")
report=$(awk -v layer_rows="$layer_rows" -v free="$free_folders" '
  BEGIN {
    layer_count = split(layer_rows, rows, "|")
    for (i = 1; i <= layer_count; ++i) {
      n = split(rows[i], names, " ")
      for (j = 1; j <= n; ++j) layer_of[names[j]] = i
    }
    split(free, free_list, " ")
  }
  # The layer entry a path belongs to: the longest folder that holds it, or the file itself.
  function owner(path,    entry, best) {
    best = ""
    for (entry in layer_of) {
      if ((path == entry || index(path, entry "/") == 1) && length(entry) > length(best))
        best = entry
    }
    return best
  }
  function is_free(path,    k) {
    for (k in free_list) if (index(path, free_list[k] "/") == 1) return 1
    return 0
  }
  function unit(path) {
    sub(/\.(cpp|h)$/, "", path)
    return path
  }
  FNR == 1 {
    file = FILENAME
    home = owner(file)
    skip = is_free(file)
    if (home == "" && !skip) {
      print "error " file " is in no layer: add its folder to the layers in tools/check-layers.sh"
      skip = 1
    }
  }
  FNR == 1 && !skip { ++checked }
  skip { next }
  /^[ \t]*#[ \t]*include[ \t]*"/ {
    target = $0
    sub(/^[^"]*"/, "", target)
    sub(/".*$/, "", target)
    there = owner(target)
    where = file ":" FNR ": includes \"" target "\""
    if (there == "") {
      print "error " where ", which is in no layer"
    } else if (there != home) {
      if (layer_of[there] < layer_of[home]) {
        print "error " where " from " there "/, a layer above " home "/"
      } else if (layer_of[there] == layer_of[home]) {
        print "error " where " from " there "/, beside " home "/ in the same layer"
      }
    }
    if (unit(target) != unit(file)) print "edge " unit(file) " " unit(target)
    ++includes
  }
  END { print "count " checked + 0 " files, " includes + 0 " includes" }
' "${files[@]}")

errors=$(grep '^error ' <<<"$report" | cut -d' ' -f2- || true)
# tsort names the units of each circle it breaks on stderr, one per line after the line that
# reports the circle.
circles=$(grep '^edge ' <<<"$report" | cut -d' ' -f2- | tsort 2>&1 >/dev/null |
          awk '/input contains a loop/ { if (n++) print line; line = "a circle through:"; next }
               { sub(/^tsort: /, ""); line = line " " $0 }
               END { if (n) print line }' | head -n 5 || true)
if [ -n "$circles" ]; then
  errors+=${errors:+$'\n'}$circles
fi

if [ -n "$errors" ]; then
  echo "check-layers: dependencies must point one way, from the top down:" >&2
  while IFS= read -r error; do echo "  $error"; done <<<"$errors" >&2
  exit 1
fi
echo "check-layers: $(grep '^count ' <<<"$report" | cut -d' ' -f2-) in the layers;" \
     "none upward, sideways or in a circle"
