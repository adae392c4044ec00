#!/usr/bin/env bash
# Start-up and working set of the floater in a complete installation (the demo's: settings,
# data links, SQLite databases), against a program that opens one empty window.
set -uo pipefail
bin="$FLOATER_BUILD_WINDOWS"
program="$FLOATER_BUILD_WINDOWS/bench-startup/program"
for f in bench/startup_bench.exe bench/empty_window.exe src/floater.exe tools/floaterctl.exe; do
  if [ ! -f "$bin/$f" ]; then
    echo "BENCH|start-up to a visible floater window|n/a|n/a|not built: $f|<= 2x"
    exit 0
  fi
done
mkdir -p "$program"
cp "$bin/src/floater.exe" "$bin/tools/floaterctl.exe" "$bin/bench/empty_window.exe" "$program/"
if ! bash "$FLOATER_ROOT/scripts/demo-env.sh" "$WINEPREFIX" "$program" 200 >/dev/null; then
  echo "BENCH|start-up to a visible floater window|n/a|n/a|the installation could not be made|<= 2x"
  exit 0
fi
winpath() { echo "Z:${1//\//\\}"; }
"$WINE_RUN" "$bin/bench/startup_bench.exe" "$(winpath "$program/floater.exe")" \
  "$(winpath "$program/empty_window.exe")" </dev/null | tr -d '\r'
exit 0
