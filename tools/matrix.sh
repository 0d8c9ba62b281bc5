#!/usr/bin/env bash
# The terminal matrix: runs the real program in each installed terminal under a virtual X server,
# types one fixed key script with xdotool and prints one table row per terminal: did it start,
# did the keys arrive as xterm sends them, are the colours exact, how many fade levels showed,
# was the terminal left as found, and was the window-resize request honoured.
# Usage: tools/matrix.sh [build dir] [--shots DIR]   (needs: tools/install-deps.sh --matrix)
# --shots keeps each terminal's screenshots (before, colour bars, after) in DIR.
set -uo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build
shots_dir=
while [ $# -gt 0 ]; do
  case $1 in
    --shots) shots_dir=$(mkdir -p "$2" && cd "$2" && pwd); shift 2 ;;
    *) build=$(cd "$1" && pwd); shift ;;
  esac
done
binary=$build/tesserae
find_cells=$build/tools/find_cells
for f in "$binary" "$find_cells"; do
  [ -x "$f" ] || { echo "no $f: build the Release program first" >&2; exit 1; }
done
for tool in Xvfb xdotool xwd convert xdpyinfo script; do
  command -v "$tool" >/dev/null || { echo "no $tool: run tools/install-deps.sh --matrix" >&2; exit 1; }
done

work=$(mktemp -d /tmp/tesserae-matrix.XXXXXX)
export LANG=C.UTF-8 LC_ALL=C.UTF-8
# A home of its own, so that no one's terminal settings change what is measured.
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_RUNTIME_DIR=$work/run
mkdir -p "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
export SCREENDIR=$work/screens
mkdir -p "$SCREENDIR" && chmod 700 "$SCREENDIR"
# kitty and alacritty draw with OpenGL: Mesa's software renderer stands in for a GPU.
export LIBGL_ALWAYS_SOFTWARE=1

xvfb_pid=
terminal_pgid=
bus_pid=
row_dir=
stop_terminal() {
  # The program and script(1) around it, which a terminal that goes away may leave running
  # (GNU screen's windows do): the shell script started leads the program's process group.
  if [ -n "$row_dir" ] && [ -s "$row_dir/inner.pid" ]; then
    local inner script_pid
    inner=$(cat "$row_dir/inner.pid")
    script_pid=$(ps -o ppid= -p "$inner" 2>/dev/null | tr -d ' ')
    kill -- "-$inner" 2>/dev/null
    [ -n "$script_pid" ] && [ "$script_pid" != 1 ] && kill "$script_pid" 2>/dev/null
  fi
  row_dir=
  [ -n "${rc_file:-}" ] && rm -f "$rc_file"
  rc_file=
  if [ -n "$terminal_pgid" ]; then
    kill -- "-$terminal_pgid" 2>/dev/null
    for _ in $(seq 20); do kill -0 -- "-$terminal_pgid" 2>/dev/null || break; sleep 0.1; done
    kill -9 -- "-$terminal_pgid" 2>/dev/null
    terminal_pgid=
  fi
  # GNU screen's server leaves the terminal's process group; it is asked to quit by name.
  screen -S tesserae-matrix -X quit >/dev/null 2>&1
  if [ -n "$bus_pid" ]; then
    # Services the bus started for the terminal (konsole's) belong to it: they go with it.
    local child
    for child in $(ps -o pid= --ppid "$bus_pid" 2>/dev/null); do kill "$child" 2>/dev/null; done
    kill "$bus_pid" 2>/dev/null
    bus_pid=
  fi
}
cleanup() {
  stop_terminal
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  if [ -n "${MATRIX_KEEP:-}" ]; then echo "matrix: kept $work" >&2; else rm -rf "$work"; fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# Xvfb picks a free display number itself and writes it to the file: no race with other servers
# starting at the same time.
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=:$(head -n 1 "$work/display")
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
xdpyinfo >/dev/null 2>&1 || { echo "Xvfb did not start" >&2; exit 1; }

# ---------------------------------------------------------------------------------------------
# The colour-bar picture: marker rows 1 and 3 (white full blocks in the even columns 0..76, by
# which tools/find_cells finds the grid), then from row 5 one row per foreground colour 0..15
# (full blocks in columns 0..39) and beside them the 8 background colours, two rows each
# (spaces in columns 40..75). Colour numbers are the PC's; the file uses ANSI's order.
vga=(000000 0000AA 00AA00 00AAAA AA0000 AA00AA AA5500 AAAAAA
     555555 5555FF 55FF55 55FFFF FF5555 FF55FF FFFF55 FFFFFF)
ansi_of_pc=(0 4 2 6 1 5 3 7)
bar_top=5
write_bars() {
  local file=$1 row col i
  {
    printf '\r\n'
    for row in 1 2 3 4; do
      if [ $((row % 2)) -eq 1 ]; then
        for col in $(seq 0 77); do
          if [ $((col % 2)) -eq 0 ]; then printf '\033[0;1;37m\xdb'; else printf '\033[0m '; fi
        done
      fi
      printf '\033[0m\r\n'
    done
    for i in $(seq 0 15); do
      if [ "$i" -ge 8 ]; then printf '\033[0;1;3%dm' "${ansi_of_pc[i - 8]}"
      else printf '\033[0;3%dm' "${ansi_of_pc[i]}"; fi
      printf '\xdb%.0s' $(seq 40)
      printf '\033[0;4%dm' "${ansi_of_pc[i / 2]}"
      printf ' %.0s' $(seq 36)
      printf '\033[0m\r\n'
    done
  } >"$file"
}

# ---------------------------------------------------------------------------------------------
# The key script: a label, the xdotool keys (or "type:TEXT"), and the bytes xterm sends for it
# once the program has set metaSendsEscape (CSI ? 1036 h), as measured in xterm 379. Alt-3 comes
# before Alt-F2, so that the character set on the editor screen (2, not 3) shows Alt-F2 decoded.
script_rows=(
  "Enter (title)|Return|0d"
  "a|a|61"
  "b|b|62"
  "é|eacute|c3 a9"
  "Right|Right|1b 5b 43"
  "Left|Left|1b 5b 44"
  "Down|Down|1b 5b 42"
  "Up|Up|1b 5b 41"
  "F1|F1|1b 4f 50"
  "F2|F2|1b 4f 51"
  "F3|F3|1b 4f 52"
  "Alt-3|alt+3|1b 33"
  "Alt-F2|alt+F2|1b 5b 31 3b 33 51"
  "Alt-A|alt+a|1b 61"
  "Esc|Escape|1b"
  "Enter (foreground)|Return|0d"
  "Enter (background)|Return|0d"
  "Alt-L|alt+l|1b 6c"
  "bars.ans|type:bars.ans|62 61 72 73 2e 61 6e 73"
  "Enter (load)|Return|0d"
  "Alt-H|alt+h|1b 68"
  "Enter (leave help)|Return|0d"
  "Alt-X|alt+x|1b 78"
)

# ---------------------------------------------------------------------------------------------
# Runs inside the terminal: the default size, the resize request, then (once the window is big
# enough) a marker line and the program under script(1), which logs every byte the terminal sent;
# stty -g is taken inside script's pseudo-terminal, the one the program sets up and restores.
cat >"$work/inside.sh" <<'EOF'
#!/usr/bin/env bash
cd "$1" || exit 1
binary=$2
# The cursor's row and column (1-based), as the terminal reports them.
cursor_position() {
  local saved reply
  saved=$(stty -g)
  stty -icanon -echo min 0 time 20
  printf '\033[6n' >/dev/tty
  IFS= read -r -d R reply </dev/tty
  stty "$saved"
  reply=${reply##*[}
  echo "${reply/;/ }"
}
stty size >size-start
printf '\033[8;25;80t'
sleep 1
stty size >size-requested
touch asked
for _ in $(seq 100); do
  read -r rows cols < <(stty size)
  [ "$rows" -ge 25 ] && [ "$cols" -ge 80 ] && break
  sleep 0.1
done
printf '\033[H\033[2J'
printf 'matrix: this line was on the screen before the program started\n'
cursor_position >cursor-before
touch ready
while [ ! -e go ]; do sleep 0.05; done
script -q -f -I keys.log -O out.log \
  -c "echo \$\$ >inner.pid; stty -g >stty-before; '$binary'; echo \$? >rc; stty -g >stty-after"
cursor_position >cursor-after
touch done
exec sleep 600
EOF
chmod +x "$work/inside.sh"
printf 'startup_message off\n' >"$work/screenrc"

# ---------------------------------------------------------------------------------------------
# Helpers for one row.
window=
shot() { import -window "$window" "$1" 2>/dev/null; }
# Waits until the window shows the same picture twice, 250 ms apart (at most 10 s).
settle() {
  local last= now=
  sleep "${1:-0.5}"
  for _ in $(seq 40); do
    now=$(xwd -silent -id "$window" 2>/dev/null | md5sum)
    [ "$now" = "$last" ] && return 0
    last=$now
    sleep 0.25
  done
  return 1
}
wait_for() {  # FILE TENTHS
  local i
  for i in $(seq "$2"); do [ -e "$1" ] && return 0; sleep 0.1; done
  return 1
}
hex_of() { od -An -tx1 -v | tr -s ' \n' '  ' | sed 's/^ //; s/ $//'; }

# Colour class of 24 samples (16 foregrounds, 8 backgrounds) against the VGA colours.
classify_colours() {  # SAMPLE...
  local samples=("$@") i e s worst=0 d c all_nearest=1 first_off=
  for i in "${!samples[@]}"; do
    if [ "$i" -lt 16 ]; then e=${vga[i]}; else e=${vga[i - 16]}; fi
    s=${samples[i]}
    for c in 0 2 4; do
      d=$(( 16#${s:c:2} - 16#${e:c:2} )); d=${d#-}
      [ "$d" -gt "$worst" ] && worst=$d
      [ "$d" -gt 0 ] && [ -z "$first_off" ] && first_off="$e shown as $s"
    done
    # The nearest VGA colour to the sample must be the one asked for.
    local best=-1 best_d=999999 k
    for k in "${!vga[@]}"; do
      d=0
      for c in 0 2 4; do
        local t=$(( 16#${s:c:2} - 16#${vga[k]:c:2} )); d=$(( d + t * t ))
      done
      [ "$d" -lt "$best_d" ] && best_d=$d && best=$k
    done
    local want=$i; [ "$i" -ge 16 ] && want=$((i - 16))
    [ "$best" -ne "$want" ] && all_nearest=0
  done
  if [ "$worst" -eq 0 ]; then echo "exact"
  elif [ "$worst" -le 10 ]; then echo "nearest-256 ($first_off)"
  elif [ "$all_nearest" -eq 1 ] || sixteen_colours "${samples[@]}"; then
    echo "nearest-16 ($first_off)"
  else echo "wrong ($first_off)"; fi
}

# True when the samples are 16 colours of a palette of the terminal's own: each foreground bar
# a colour of its own, and each background bar the colour of the foreground bar of its number.
sixteen_colours() {  # SAMPLE...
  local samples=("$@") j
  [ "$(printf '%s\n' "${samples[@]:0:16}" | sort -u | wc -l)" -eq 16 ] || return 1
  for j in $(seq 0 7); do [ "${samples[16 + j]}" = "${samples[j]}" ] || return 1; done
}

# The centre pixel of cell (column, picture row) in a screenshot, as RRGGBB; the grid comes from
# find_cells ("x y w h", the top of picture row 1).
cell_centres() {  # GRID COL ROW [COL ROW]...
  local grid=$1; shift
  local x0 y0 w h; read -r x0 y0 w h <<<"$grid"
  while [ $# -gt 0 ]; do
    awk -v x0="$x0" -v y0="$y0" -v w="$w" -v h="$h" -v c="$1" -v r="$2" \
      'BEGIN { printf "%d,%d ", x0 + (c + 0.5) * w, y0 + (r - 1 + 0.5) * h }'
    shift 2
  done
}
# A digest of the inside of COUNT cells from (row, column), 1-based screen positions, with a pixel
# left off each side so that no neighbour's pixels come in.
cell_pixels() {  # IMAGE GRID ROW COLUMN COUNT
  local x0 y0 w h; read -r x0 y0 w h <<<"$2"
  local box
  box=$(awk -v x0="$x0" -v y0="$y0" -v w="$w" -v h="$h" -v r="$3" -v c="$4" -v n="$5" \
    'BEGIN { x = int(x0 + (c - 1) * w + 1); y = int(y0 + (r - 2) * h + 1)
             printf "%dx%d+%d+%d", int(n * w) - 2, int(h) - 2, x, y }')
  convert "$1" -crop "$box" +repage rgb:- 2>/dev/null | md5sum
}
sample() {  # IMAGE "x,y x,y ..."
  local format= p
  for p in $2; do format+="%[hex:p{$p}] "; done
  convert "$1" -format "$format" info: 2>/dev/null | tr 'a-f' 'A-F' | sed 's/\([0-9A-F]\{6\}\)[0-9A-F]*/\1/g'
}
# The most common of three samples (the terminal's cursor may stand on one).
majority() { if [ "$1" = "$2" ] || [ "$1" = "$3" ]; then echo "$1"; else echo "$2"; fi; }

# ---------------------------------------------------------------------------------------------
# The terminals: name, Debian package, the X window class, and how each is started at 80x24
# running inside.sh. %s stands for the command.
terminals=(
  "xterm|xterm|xterm|xterm -geometry 80x24 -fa 'DejaVu Sans Mono' -fs 11 -e %s"
  "rxvt-unicode|rxvt-unicode|urxvt|urxvt -geometry 80x24 -fn 'xft:DejaVu Sans Mono:size=11' -e %s"
  "st|stterm|st|stterm -g 80x24 -f 'DejaVu Sans Mono:size=11' -e %s"
  "kitty|kitty|kitty|kitty -o initial_window_width=80c -o initial_window_height=24c -o remember_window_size=no -o cursor_blink_interval=0 %s"
  "alacritty|alacritty|Alacritty|alacritty -o window.dimensions.columns=80 -o window.dimensions.lines=24 -e %s"
  "xfce4-terminal|xfce4-terminal|Xfce4-terminal|dbus:xfce4-terminal --disable-server --geometry 80x24 -x %s"
  "konsole|konsole|konsole|dbus:konsole --nofork -p TerminalColumns=80 -p TerminalRows=24 -e %s"
  "screen in xterm|screen|xterm|xterm -geometry 80x24 -fa 'DejaVu Sans Mono' -fs 11 -e screen -S tesserae-matrix -c $work/screenrc %s"
  "TERM=linux in xterm|xterm|xterm|xterm -geometry 80x24 -fa 'DejaVu Sans Mono' -fs 11 -e env TERM=linux %s"
  # The settings that give the keys back, measured the same way.
  "xfce4-terminal, menu keys off|xfce4-terminal|Xfce4-terminal|dbus:xfce4-off:xfce4-terminal --disable-server --geometry 80x24 -x %s"
  "screen in xterm, metaSendsEscape|screen|xterm|xterm -geometry 80x24 -fa 'DejaVu Sans Mono' -fs 11 -xrm 'XTerm*metaSendsEscape: true' -e screen -S tesserae-matrix -c $work/screenrc %s"
)

version_of() { dpkg-query -W -f='${Version}' "$1" 2>/dev/null | sed 's/^[0-9]*://; s/-[^-]*$//'; }

rows_out=()
add_row() {
  local row="|" cell
  for cell in "$@"; do row+=" $cell |"; done
  rows_out+=("$row")
}

run_terminal() {  # NAME PACKAGE CLASS COMMAND
  local name=$1 package=$2 class=$3 command=$4
  local version; version=$(version_of "$package")
  local program=${command#dbus:}; program=${program#xfce4-off:}; program=${program%% *}
  if [ -z "$version" ] || ! command -v "$program" >/dev/null; then
    add_row "$name" "-" "not installed" "-" "-" "-" "-" "-" "-"
    return
  fi
  local dir=$work/${name//[^a-zA-Z0-9]/_}
  mkdir -p "$dir"
  row_dir=$dir
  write_bars "$dir/BARS.ANS"
  local inner="$work/inside.sh $dir $binary"
  local line=${command//%s/$inner}
  if [[ $line == dbus:* ]]; then
    line=${line#dbus:}
    local bus; bus=$(dbus-launch --sh-syntax) || bus=
    eval "$bus"
    bus_pid=${DBUS_SESSION_BUS_PID:-}
  fi
  rc_file=
  if [[ $line == xfce4-off:* ]]; then
    line=${line#xfce4-off:}
    # Preferences, Advanced: no menu access keys (Alt-letter), no F10 menu key, no F1 help key.
    rc_file=$XDG_CONFIG_HOME/xfce4/terminal/terminalrc
    mkdir -p "${rc_file%/*}"
    printf '[Configuration]\nShortcutsNoMnemonics=TRUE\nShortcutsNoMenukey=TRUE\nShortcutsNoHelpkey=TRUE\n' >"$rc_file"
  fi
  setsid bash -c "exec $line" >"$dir/terminal.log" 2>&1 &
  terminal_pgid=$!

  window=
  for _ in $(seq 150); do
    window=$(xdotool search --onlyvisible --class "$class" 2>/dev/null | tail -n 1)
    [ -n "$window" ] && [ -e "$dir/size-start" ] && break
    kill -0 "$terminal_pgid" 2>/dev/null || break
    sleep 0.1
  done
  if [ -z "$window" ] || [ ! -e "$dir/size-start" ]; then
    local why; why=$(grep -m1 -iE 'error|fail|cannot|unable' "$dir/terminal.log" | cut -c1-60)
    add_row "$name" "$version" "no${why:+: $why}" "-" "-" "-" "-" "-" "-"
    stop_terminal; unset DBUS_SESSION_BUS_ADDRESS DBUS_SESSION_BUS_PID
    return
  fi
  xdotool windowfocus --sync "$window" 2>/dev/null
  xdotool mousemove --window "$window" 5 5 2>/dev/null

  # The resize request; a window it left too small is made larger from outside.
  wait_for "$dir/asked" 50
  local start_size requested_size resize
  start_size=$(awk '{print $2 "x" $1}' "$dir/size-start")
  requested_size=$(awk '{print $2 "x" $1}' "$dir/size-requested" 2>/dev/null)
  if [ "$requested_size" = "80x25" ]; then resize=yes; else resize="no (stays $requested_size)"; fi
  local rows cols
  read -r rows cols <"$dir/size-requested"
  if [ "${rows:-0}" -lt 25 ] || [ "${cols:-0}" -lt 80 ]; then
    local geometry w h
    geometry=$(xdotool getwindowgeometry "$window" | awk '/Geometry/ {print $2}')
    w=${geometry%x*}; h=${geometry#*x}
    xdotool windowsize "$window" $((w * 115 / 100)) $((h * 130 / 100)) 2>/dev/null
  fi
  if ! wait_for "$dir/ready" 150; then
    add_row "$name" "$version" "yes, $start_size" "no: the window did not reach 80x25" "-" "-" "-" "$resize" "-"
    stop_terminal; return
  fi
  xdotool windowfocus --sync "$window" 2>/dev/null
  settle 0.3
  shot "$dir/before.png"
  touch "$dir/go"

  # The title: out.log grows once the program runs; the fade-in settles.
  wait_for "$dir/out.log" 50
  settle 2
  local taken=() differs=() i label keys expected got offset
  for i in "${!script_rows[@]}"; do
    IFS='|' read -r label keys expected <<<"${script_rows[i]}"
    xdotool windowfocus "$window" 2>/dev/null
    offset=$(stat -c %s "$dir/keys.log" 2>/dev/null || echo 0)
    if [[ $keys == type:* ]]; then
      xdotool type --delay 80 "${keys#type:}"
    else
      xdotool key --clearmodifiers "$keys"
    fi
    case $label in
      Esc) sleep 0.9 ;;  # a lone Esc waits out screen's and the program's Esc timeouts
      Alt-H)
        # The help screen fades in after the picture fades out: screenshots as fast as xwd
        # takes them, for 2.5 s.
        local n=0 end=$(( $(date +%s%N) + 2500000000 ))
        mkdir -p "$dir/fade"
        while [ "$(date +%s%N)" -lt "$end" ]; do
          xwd -silent -id "$window" -out "$dir/fade/$(printf %03d $n).xwd" 2>/dev/null
          n=$((n + 1))
        done
        ;;
      *) sleep 0.4 ;;
    esac
    [ -n "${MATRIX_STEPS:-}" ] && shot "$dir/step-$(printf %02d "$i").png"
    # script(1) heads its log with a line of its own, which may be written with the first key.
    if [ "$offset" -eq 0 ] && head -c 15 "$dir/keys.log" 2>/dev/null | grep -q '^Script started'; then
      offset=$(head -n 1 "$dir/keys.log" | wc -c)
    fi
    got=$(tail -c +"$((offset + 1))" "$dir/keys.log" 2>/dev/null | hex_of)
    if [ -z "$got" ]; then
      taken+=("$label")
      # Whatever the terminal opened for the key (a menu, its help) is closed, so that the rest of
      # the script reaches the program; this Esc's bytes, if any, are counted for no key.
      xdotool key Escape
      sleep 0.9
    elif [ "$got" != "$expected" ]; then differs+=("$label: $got")
    fi
    if [ "$label" = "Enter (load)" ]; then
      settle 1
      shot "$dir/bars.png"
    fi
  done
  wait_for "$dir/done" 100
  settle 1
  shot "$dir/after.png"
  # More of them, to tell a hidden cursor from one that blinks.
  for i in 1 2 3 4 5; do sleep 0.3; shot "$dir/after-$i.png"; done

  # Keys.
  local key_cell=
  if [ ${#taken[@]} -eq 0 ] && [ ${#differs[@]} -eq 0 ]; then key_cell=yes
  else
    [ ${#differs[@]} -gt 0 ] && key_cell="differ: $(IFS=';'; echo "${differs[*]}" | sed 's/;/; /g')"
    [ ${#taken[@]} -gt 0 ] && key_cell="${key_cell:+$key_cell; }nothing sent for: $(IFS=,; echo "${taken[*]}" | sed 's/,/, /g')"
  fi

  # Colours, from the screenshot of the colour bars.
  local colour_cell="no picture (not loaded)" grid=
  if [ -e "$dir/bars.png" ] && convert "$dir/bars.png" ppm:"$dir/bars.ppm" 2>/dev/null &&
     grid=$("$find_cells" "$dir/bars.ppm" 2>"$dir/find_cells.log"); then
    local points=() r
    for r in $(seq 0 15); do points+=(8 $((bar_top + r)) 20 $((bar_top + r)) 32 $((bar_top + r))); done
    for r in $(seq 0 7); do points+=(48 $((bar_top + 2 * r)) 58 $((bar_top + 2 * r)) 68 $((bar_top + 2 * r + 1))); done
    local values; read -ra values <<<"$(sample "$dir/bars.png" "$(cell_centres "$grid" "${points[@]}")")"
    local chosen=()
    for r in $(seq 0 23); do chosen+=("$(majority "${values[3 * r]}" "${values[3 * r + 1]}" "${values[3 * r + 2]}")"); done
    echo "${chosen[*]}" >"$dir/colours"
    colour_cell=$(classify_colours "${chosen[@]}")
  elif [ -e "$dir/bars.png" ]; then
    colour_cell="not seen: the colour bars are not on the screen"
  fi

  # Fade levels: the distinct colours one cell of the help screen's title (a full block in
  # light red, column 7 of screen row 1) took while the help screen faded in.
  local fade_cell="-"
  if [ -n "$grid" ] && [ -d "$dir/fade" ]; then
    local point shots=0 levels
    # Screen row 1 is picture row 1 when the view is at the top of the picture, as after a load.
    point=$(cell_centres "$grid" 7 1)
    for f in "$dir"/fade/*.xwd; do
      sample "$f" "$point"; echo
      shots=$((shots + 1))
    done >"$dir/fade.txt"
    levels=$(awk 'NF && $1 != "000000"' "$dir/fade.txt" | sort -u | wc -l)
    fade_cell="$levels in $shots shots"
  fi

  # Left as found: stty inside the program's terminal; the shell's line still on the screen and
  # the cursor still drawn as before (the same pixels, before the program and after it, in the
  # marker line and in the cursor's cell; the closing banner below them is the program's own).
  local found=()
  if [ -e "$dir/stty-after" ]; then
    cmp -s "$dir/stty-before" "$dir/stty-after" || found+=("stty differs")
  else
    found+=("no stty after")
  fi
  if [ -n "$grid" ] && [ -e "$dir/after.png" ]; then
    [ "$(cell_pixels "$dir/before.png" "$grid" 1 1 80)" = "$(cell_pixels "$dir/after.png" "$grid" 1 1 80)" ] ||
      found+=("the shell's line is gone")
    local before_at after_at
    before_at=$(cat "$dir/cursor-before" 2>/dev/null); after_at=$(cat "$dir/cursor-after" 2>/dev/null)
    # shellcheck disable=SC2086  # "row column"
    if [ -z "$before_at" ] || [ -z "$after_at" ]; then found+=("no cursor position report")
    else
      local was now seen=0 shots=0 f
      was=$(cell_pixels "$dir/before.png" "$grid" $before_at 1)
      for f in "$dir"/after*.png; do
        now=$(cell_pixels "$f" "$grid" $after_at 1)
        shots=$((shots + 1))
        [ "$now" = "$was" ] && seen=$((seen + 1))
      done
      if [ "$seen" -eq 0 ]; then found+=("cursor not drawn as before")
      elif [ "$seen" -lt "$shots" ]; then found+=("cursor drawn in $seen of $shots shots: it blinks now")
      fi
    fi
  else
    found+=("screen not checked")
  fi
  local found_cell=yes
  [ ${#found[@]} -gt 0 ] && found_cell="no: $(IFS=';'; echo "${found[*]}" | sed 's/;/; /g')"

  local rc_cell; rc_cell=$(cat "$dir/rc" 2>/dev/null || echo "none: still running")
  add_row "$name" "$version" "yes, $start_size" "$key_cell" "$colour_cell" "$fade_cell" \
          "$found_cell" "$resize" "$rc_cell"
  if [ -n "$shots_dir" ]; then
    local stem=$shots_dir/${name//[^a-zA-Z0-9]/_}
    for f in before bars after; do [ -e "$dir/$f.png" ] && cp "$dir/$f.png" "$stem-$f.png"; done
    cp "$dir/keys.log" "$stem-keys.log" 2>/dev/null
    cp "$dir/fade.txt" "$stem-fade.txt" 2>/dev/null
    cp "$dir/colours" "$stem-colours.txt" 2>/dev/null
  fi
  stop_terminal
  unset DBUS_SESSION_BUS_ADDRESS DBUS_SESSION_BUS_PID
}

only=${MATRIX_ONLY:-}
for entry in "${terminals[@]}"; do
  IFS='|' read -r name package class command <<<"$entry"
  [ -n "$only" ] && [[ ",$only," != *",$name,"* ]] && continue
  echo "matrix: $name" >&2
  run_terminal "$name" "$package" "$class" "$command"
done

echo "| terminal | version | started, size | keys as in xterm | colours | fade levels seen | left as found | resize request honoured | exit code |"
echo "|---|---|---|---|---|---|---|---|---|"
printf '%s\n' "${rows_out[@]}"
