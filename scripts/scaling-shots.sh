#!/usr/bin/env bash
# Screenshots of the floater, the status window and the different-patient warning at 100 %, 150 %
# and 200 % display scaling (LogPixels 96, 144, 192), in docs/scaling-100.png, -150, -200. Runs
# tools/window_gallery on a Wine desktop in a prefix of its own (build/scaling), so the test
# prefixes keep their scaling.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
source scripts/wine-env.sh
export XVFB_SCREEN=2560x1200x24
build="${SHOTS_BUILD_DIR:-build/windows}"
cmake --build "$build" -j2 --target window_gallery >/dev/null
gallery=$(cd "$build/tools" && pwd)/window_gallery.exe
work="$root/build/scaling"
mkdir -p "$work"

wine_env_start "$work/wine-prefix"
gallery_pid=""
cleanup() {
  [ -n "$gallery_pid" ] && kill "$gallery_pid" 2>/dev/null || true
  wine_env_stop
}
trap cleanup EXIT


for scaling in 100:96 150:144 200:192; do
  percent=${scaling%:*}
  dpi=${scaling#*:}
  wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null 2>&1
  # The desktop and its helpers read the scaling when they start.
  wineserver -k >/dev/null 2>&1 || true
  wineserver -w >/dev/null 2>&1 || true
  wine_env_prefix
  rect="$work/rect-$percent.txt"
  rm -f "$rect"
  wine explorer /desktop=Scaling,2560x1200 "$gallery" "$(winpath "$rect")" 8 \
    </dev/null >/dev/null 2>&1 &
  gallery_pid=$!
  for _ in $(seq 200); do [ -s "$rect" ] && break; sleep 0.1; done
  [ -s "$rect" ] || { echo "scaling-shots: the windows never showed at $percent %" >&2; exit 1; }
  sleep 2  # drawn, the animation running
  read -r left top right bottom < <(tr -d '\r' <"$rect")
  margin=$((dpi / 8))
  left=$((left > margin ? left - margin : 0))
  top=$((top > margin ? top - margin : 0))
  import -window root -crop "$((right - left + margin))x$((bottom - top + margin))+$left+$top" \
    +repage "docs/scaling-$percent.png"
  echo "docs/scaling-$percent.png: the floater, the status window and the warning at $percent %"
  wait "$gallery_pid" || true
  gallery_pid=""
done
