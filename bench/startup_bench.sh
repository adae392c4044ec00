#!/usr/bin/env bash
# Start-up and working set of the floater in a complete installation (the demo's: settings,
# data links, SQLite databases), against a program that shows the start-up's status windows and
# one empty window (time), and one that also has the floater's libraries and threads (memory).
set -uo pipefail
# Set by scripts/bench.sh; these defaults let the driver run by hand in a prepared environment.
FLOATER_ROOT=${FLOATER_ROOT:-$(cd "$(dirname "$0")/.." && pwd)}
FLOATER_BUILD_WINDOWS=${FLOATER_BUILD_WINDOWS:-$FLOATER_ROOT/build/windows}
WINE_RUN=${WINE_RUN:-$FLOATER_BUILD_WINDOWS/wine-run}
bin="$FLOATER_BUILD_WINDOWS"
na() {  # $1: reason; both rows, as the benchmark program prints them
  echo "BENCH|start-up to a visible floater window (vs the same status windows and one empty)|n/a|n/a|$1|<= 1.5x"
  echo "BENCH|working set of the started floater (vs its libraries and threads alone)|n/a|n/a|$1|<= 1.3x"
  exit 0
}
program="$FLOATER_BUILD_WINDOWS/bench-startup/program"
for f in bench/startup_bench.exe bench/startup_anchor.exe src/floater.exe tools/floaterctl.exe; do
  [ -f "$bin/$f" ] || na "not built: $f"
done
[ -n "${WINEPREFIX:-}" ] || na "no Wine prefix (make bench sets one)"
mkdir -p "$program"
cp "$bin/src/floater.exe" "$bin/tools/floaterctl.exe" "$bin/bench/startup_anchor.exe" "$program/"
bash "$FLOATER_ROOT/scripts/demo-env.sh" "$WINEPREFIX" "$program" 200 >/dev/null ||
  na "the installation could not be made"
winpath() { echo "Z:${1//\//\\}"; }
"$WINE_RUN" "$bin/bench/startup_bench.exe" "$(winpath "$program/floater.exe")" \
  "$(winpath "$program/startup_anchor.exe")" </dev/null | tr -d '\r'
exit 0
