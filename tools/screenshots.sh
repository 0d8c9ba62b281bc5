#!/usr/bin/env bash
# Screenshots of the real program in xterm under a virtual X server: the title screen, the editor
# with an example picture loaded, and the help screen, as docs/screenshots/{title,editor,help}.png.
# Usage: tools/screenshots.sh [build dir] [output dir]    (needs: tools/install-deps.sh --screenshots)
# SCREENSHOT_FONT (an fontconfig pattern, default "DejaVu Sans Mono:size=12") picks xterm's font and
# SCREENSHOT_ONLY=editor takes the editor's picture alone, e.g. with the VGA font of fonts-pc:
#   SCREENSHOT_FONT="Px IBM VGA9:pixelsize=16" SCREENSHOT_ONLY=editor tools/screenshots.sh build /tmp/vga
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
out=$(mkdir -p "${2:-$root/docs/screenshots}" && cd "${2:-$root/docs/screenshots}" && pwd)
binary=$build/tesserae
[ -x "$binary" ] || { echo "no program at $binary: build it first" >&2; exit 1; }

# A display number that no X server holds.
display=
for n in $(seq 70 120); do
  if [ ! -e "/tmp/.X$n-lock" ] && [ ! -e "/tmp/.X11-unix/X$n" ]; then display=:$n; break; fi
done
[ -n "$display" ] || { echo "no free X display" >&2; exit 1; }
export DISPLAY=$display

pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
}
trap cleanup EXIT

Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 100); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
xdpyinfo >/dev/null 2>&1 || { echo "Xvfb did not start" >&2; exit 1; }

# The example pictures: the editor loads the first one, by name, through Alt-L.
picture=$(cd "$root/examples" 2>/dev/null && { ls | grep -iE '\.ans$'; ls | grep -iE '\.idf$'; } | head -n 1 || true)

# Alt sends Esc and the key, as most terminals do; a black background under the program's own.
cd "$root/examples" 2>/dev/null || cd "$root"
font=${SCREENSHOT_FONT:-DejaVu Sans Mono:size=12}
LC_ALL=C.UTF-8 xterm -geometry 80x25 -fa "$font" -u8 -bg black -fg grey -bc \
  -xrm 'XTerm*metaSendsEscape: true' -xrm 'XTerm*cursorBlink: false' -e "$binary" &
xterm_pid=$!
pids+=("$xterm_pid")
window=$(xdotool search --sync --onlyvisible --class xterm | head -n 1)
xdotool windowfocus --sync "$window"

# Waits out the fades (a screen may stay black for the whole of one, so a still picture alone
# does not tell), then until the window shows the same picture twice in a row.
settle() {
  local last= now=
  sleep 2
  for _ in $(seq 40); do
    now=$(import -window "$window" rgb:- | md5sum)
    [ "$now" = "$last" ] && return
    last=$now
    sleep 0.25
  done
}
shoot() {
  settle
  import -window "$window" "$out/$1"
  echo "wrote $out/$1"
}
# Keys go through XTEST to the focused window: xterm ignores events sent to it directly.
keys() { xdotool key --clearmodifiers --delay 60 "$@"; }

only=${SCREENSHOT_ONLY:-}
if [ -z "$only" ]; then shoot title.png; else settle; fi
keys Return  # leaves the title; Enter does nothing in the editor
settle
if [ -n "$picture" ]; then
  keys alt+l
  settle
  xdotool type --delay 60 "$picture"
  keys Return
  shoot editor.png
else
  echo "no .ANS or .IDF picture in examples/: editor.png skipped" >&2
fi
if [ -z "$only" ]; then
  keys alt+h
  shoot help.png
fi
keys Return alt+x
for _ in $(seq 50); do kill -0 "$xterm_pid" 2>/dev/null || break; sleep 0.2; done
