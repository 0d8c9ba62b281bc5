#!/usr/bin/env bash
# The layer check passes on the tree as it is, and fails, naming the file and the include, on a
# copy of the tree with one faulty include (or file) added, for each kind of fault it guards.
#   tests/tools/check_layers_test.sh <source root>
set -uo pipefail

source_root=$(cd "${1:?usage: $0 <source root>}" && pwd)
check="$source_root/tools/check-layers.sh"
source "$(dirname "${BASH_SOURCE[0]}")/test_support.sh"

# A fresh copy of the sources, without build trees.
copy_tree() {
  rm -rf "$scratch/tree"
  mkdir "$scratch/tree"
  tar -C "$source_root" --exclude=./.git --exclude='./build*' -cf - . | tar -C "$scratch/tree" -xf -
}

if ! "$check" "$source_root" >"$scratch/out" 2>&1; then
  fail "the tree itself does not pass:"
  cat "$scratch/out"
fi

# Each case: the file changed, the line appended to it, and what the message must say.
cases=(
  'canvas/canvas.cpp|#include "editor/edit_loop.h"|canvas/canvas.cpp:.*"editor/edit_loop.h" from editor/, a layer above canvas/'
  'platform/pc/console.cpp|#include "keys/key_codes.h"|platform/pc/console.cpp:.*"keys/key_codes.h" from keys/, a layer above platform/pc/'
  'platform/pc/vga_dac.cpp|#include "platform/host/keeping.h"|platform/pc/vga_dac.cpp:.*from platform/host/, a layer above platform/pc/'
  'platform/host/host_waits.cpp|#include "platform/raster/vga_renderer.h"|platform/host/host_waits.cpp:.*from platform/raster/, a layer above platform/host/'
  'platform/window/window_backend.cpp|#include "platform/terminal/tty.h"|platform/window/window_backend.cpp:.*from platform/terminal/, beside platform/window/ in the same layer'
  'commands/typing.cpp|#include "dialogs/colour_dialog.h"|commands/typing.cpp:.*from dialogs/, beside commands/ in the same layer'
  'loading/ansi_reader.cpp|#include "tests/support/headless_fixture.h"|loading/ansi_reader.cpp:.*"tests/support/headless_fixture.h", which is in no layer'
  'canvas/canvas.h|#include "canvas/editor_screen.h"|a circle through: .*canvas/canvas.*canvas/editor_screen|a circle through: .*canvas/editor_screen.*canvas/canvas'
  'widgets/gadget.cpp|#include "canvas/canvas.h"|widgets/gadget.cpp is in no layer'
  'platform/gadget.cpp|#include "platform/pc/console.h"|platform/gadget.cpp is in no layer'
)
for row in "${cases[@]}"; do
  IFS='|' read -r file line expected <<<"$row"
  copy_tree
  mkdir -p "$(dirname "$scratch/tree/$file")"
  echo "$line" >>"$scratch/tree/$file"
  if "$check" "$scratch/tree" >"$scratch/out" 2>&1; then
    fail "$file with $line passes the check"
  elif ! grep -Eq -- "$expected" "$scratch/out"; then
    fail "$file with $line: the message does not say /$expected/:"
    cat "$scratch/out"
  fi
done

# tests/ may include from any layer.
copy_tree
echo '#include "editor/edit_loop.h"' >"$scratch/tree/tests/upward_include_test.cpp"
"$check" "$scratch/tree" >"$scratch/out" 2>&1 || fail "an include in tests/ fails the check"

finish "check-layers: passes on the tree, fails on each of ${#cases[@]} faults"
