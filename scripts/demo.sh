#!/usr/bin/env bash
# The main job on the embedded default: builds what is missing, starts the floater under Wine on a
# desktop of its own and saves a screenshot of each state it shows into out/demo/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
source scripts/wine-env.sh
export XVFB_SCREEN=1280x800x24

scripts/install-deps.sh
cmake --preset windows >/dev/null
cmake --build --preset windows --target floater floaterctl >/dev/null

shots="$root/out/demo"
mkdir -p "$shots"
program="$root/build/demo/program"   # the demo installation's program folder
mkdir -p "$program"
cp build/windows/src/floater.exe build/windows/tools/floaterctl.exe "$program/"

wine_env_start "$root/build/demo/wine-prefix"
desktop_pid=""
cleanup() {
  [ -n "$desktop_pid" ] && kill "$desktop_pid" 2>/dev/null || true
  wine_env_stop
}
trap cleanup EXIT

# Waits until a top-level X window whose name contains $1 exists (at most 20 s).
wait_for_window() {
  for _ in $(seq 200); do
    xwininfo -root -tree 2>/dev/null | grep -q -- "$1" && return 0
    sleep 0.1
  done
  echo "demo: no window \"$1\" appeared" >&2
  return 1
}

# Waits until the Wine desktop has been drawn (the screen is no longer all black), at most 30 s.
wait_for_desktop() {
  for _ in $(seq 60); do
    [ "$(import -window root -colorspace gray -format '%[fx:maxima]' info: 2>/dev/null)" != "0" ] && return 0
    sleep 0.5
  done
  echo "demo: the desktop was never drawn" >&2
  return 1
}

shot() {  # $1: file name, $2: what it shows
  sleep 1
  import -window root "$shots/$1"
  echo "$shots/$1: $2"
}

# The floater minimises itself to the tray a second after it opens ("Starta minimerad", on by
# default); switched off in the demo installation's settings, the window stays to be pictured.
(cd "$program" && wine floaterctl.exe setting write Orvena-Floater StartMinimized 0)

# A Wine desktop gives drawn captions and a task bar, as a workstation would show them.
(cd "$program" && exec wine explorer /desktop=Floater,1280x800 floater.exe) &
desktop_pid=$!
wait_for_window "Floater - Wine desktop"
wait_for_desktop
sleep 1
shot 01-floater.png "the floater window, always on top, on its own Wine desktop"
echo "demo: done; screenshots in $shots"
