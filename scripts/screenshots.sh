#!/usr/bin/env bash
# Makes the screenshots of the user's guide (docs/screenshots/*.png): builds
# Plotkit if needed, makes a demo database in a temporary folder, starts an X
# server of its own (Xvfb) with a window manager (openbox), starts Plotkit
# there, brings each window forward with keys and clicks from xdotool and
# saves the frame as a PNG. Ends every process it started, whatever happens.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
plotkit_install_deps  # xvfb, openbox, xdotool and imagemagick among them

build=${PLOTKIT_BUILD_DIR:-build}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)" --target plotkit plotkit-tables >/dev/null
case "$build" in
  /*) ;;
  *) build="$(pwd)/$build" ;;
esac
out="$(pwd)/docs/screenshots"
mkdir -p "$out"

work=$(mktemp -d "${TMPDIR:-/tmp}/plotkit-screenshots.XXXXXX")
pids=()
cleanup() {
  local p
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
trap "exit 1" INT TERM

# The demo database, and the author's details for the title page.
tables="$work/tables"
"$build/tools/plotkit-tables" create "$tables" >/dev/null
"$build/tools/plotkit-tables" sample "$tables" --stories 3 --scenes 8 >/dev/null
export XDG_CONFIG_HOME="$work/config"
mkdir -p "$XDG_CONFIG_HOME"
cat > "$XDG_CONFIG_HOME/Plotkit.INI" <<'EOF'
[Registration]
Author=Ann Writer
Street=12 Harbour Lane
CityStateZip=Portsmouth, NH 03801
Phone=(603) 555-0142
EOF

# The X server (on the first free display it finds) and the window manager.
exec {display_fd}<> <(:)
Xvfb -displayfd "$display_fd" -screen 0 800x600x24 -nolisten tcp -noreset \
  >"$work/xvfb.log" 2>&1 &
pids+=($!)
read -r -t 20 -u "$display_fd" display || { cat "$work/xvfb.log" >&2; exit 1; }
exec {display_fd}<&-
export DISPLAY=":$display"
openbox --sm-disable >"$work/openbox.log" 2>&1 &
pids+=($!)
for _ in $(seq 50); do xdotool getactivewindow >/dev/null 2>&1 && break; sleep 0.1; done

# Plotkit, in the folder of the tables.
(cd "$tables" && exec "$build/app/plotkit") >"$work/plotkit.log" 2>&1 &
pids+=($!)
frame=$(timeout 20 xdotool search --sync --onlyvisible --name '^Plotkit$' | head -n 1)
xdotool windowactivate --sync "$frame" 2>/dev/null || true
sleep 1

settle() { sleep "${1:-0.6}"; }
key() { xdotool key --clearmodifiers --delay 60 "$@"; settle; }
# A click at x y within the frame's client area.
click() { xdotool mousemove --window "$frame" "$1" "$2" click --repeat "${3:-1}" --delay 80 1; settle; }
# Saves the frame (or the window given) as docs/screenshots/NAME.png.
shot() {
  import -window "${2:-$frame}" "$work/shot.png"
  convert "$work/shot.png" -strip -colors 64 PNG8:"$out/$1.png"
  echo "docs/screenshots/$1.png"
}

# Positions within the frame (570 x 477, its menu bar included), as the
# windows' layouts place them: the story window at the top left.
story_tab() { case "$1" in Main) click 33 88;; Outline) click 93 88;; Notes) click 157 88;;
  Characters) click 231 88;; Scenes) click 310 88;; esac; }

# The story window on its pages.
story_tab Main
shot story-main
story_tab Characters
shot story-characters
story_tab Scenes
click 120 161
shot story-scenes

# The scene window: a double click on a scene of the list brings it forward;
# its Text page.
click 120 161 2
click 177 97
shot scene-text

# The character window: the story window's characters grid, a double click
# on a character.
click 20 30
story_tab Characters
click 100 163 2
shot character

# Its Relationships page; a double click on the first relationship brings
# the relationship window forward.
click 432 124
shot character-relationships
click 200 165 2
shot relationship

# The Author Info dialog (Ctrl+A), a window of its own; Escape closes it.
key ctrl+a
dialog=$(timeout 10 xdotool search --sync --onlyvisible --name '^Author Information$' | head -n 1)
settle 1
shot author-info "$dialog"
key Escape
