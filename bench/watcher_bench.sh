#!/usr/bin/env bash
# The watcher tick over about 200 windows of another program, on the benchmark's display.
set -uo pipefail
# Set by scripts/bench.sh; these defaults let the driver run by hand in a prepared environment.
FLOATER_ROOT=${FLOATER_ROOT:-$(cd "$(dirname "$0")/.." && pwd)}
FLOATER_BUILD_WINDOWS=${FLOATER_BUILD_WINDOWS:-$FLOATER_ROOT/build/windows}
WINE_RUN=${WINE_RUN:-$FLOATER_BUILD_WINDOWS/wine-run}
bin="$FLOATER_BUILD_WINDOWS"
for f in bench/watcher_bench.exe bench/window_crowd.exe tools/dentalsim.exe; do
  if [ ! -f "$bin/$f" ]; then
    for what in "no dental system" "patient shown"; do
      echo "BENCH|watcher tick, ~200 windows, $what (vs bare pass)|n/a|n/a|not built: $f|<= 1.2x"
    done
    exit 0
  fi
done
winpath() { echo "Z:${1//\//\\}"; }
"$WINE_RUN" "$bin/bench/watcher_bench.exe" "$(winpath "$bin/bench/window_crowd.exe")" \
  "$(winpath "$bin/tools/dentalsim.exe")" 200 </dev/null | tr -d '\r'
exit 0
