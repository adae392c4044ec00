#!/usr/bin/env bash
# The watcher tick over about 200 windows of another program, on the benchmark's display.
set -uo pipefail
bin="$FLOATER_BUILD_WINDOWS"
what="watcher tick, ~200 windows"
for f in bench/watcher_bench.exe bench/window_crowd.exe tools/dentalsim.exe; do
  if [ ! -f "$bin/$f" ]; then
    echo "BENCH|$what|n/a|n/a|not built: $f|<= 1.2x"
    exit 0
  fi
done
winpath() { echo "Z:${1//\//\\}"; }
"$WINE_RUN" "$bin/bench/watcher_bench.exe" "$(winpath "$bin/bench/window_crowd.exe")" \
  "$(winpath "$bin/tools/dentalsim.exe")" 200 </dev/null | tr -d '\r'
exit 0
