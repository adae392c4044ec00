#!/usr/bin/env bash
# The floater's window during each database fault (SQLite locked or its file removed; the
# PostgreSQL server stopped, paused, holding a statement 8 s, ending the sessions), beside the
# same patient change on the healthy database: the slowest answer to a sent message, and the
# time until the new patient shows. The real floater.exe under Wine, with the dental simulator
# and a PostgreSQL server of the benchmark's own. FLOATER_FAULT_ROUNDS sets the rounds per fault
# (default 3).
set -uo pipefail
FLOATER_ROOT=${FLOATER_ROOT:-$(cd "$(dirname "$0")/.." && pwd)}
FLOATER_BUILD_WINDOWS=${FLOATER_BUILD_WINDOWS:-$FLOATER_ROOT/build/windows}
WINE_RUN=${WINE_RUN:-$FLOATER_BUILD_WINDOWS/wine-run}
program="$FLOATER_BUILD_WINDOWS/bench/fault_bench.exe"

if [ ! -x "$WINE_RUN" ] || [ ! -f "$program" ] || [ -z "${DISPLAY:-}" ]; then
  reason="no Wine build, fault_bench.exe or display"
  echo "BENCH|slowest answer to a sent message during database faults|n/a|n/a|$reason|<= 250 ms"
  echo "BENCH|dental change to new number on screen during database faults|n/a|n/a|$reason|<= 150 ms"
  exit 0
fi
# The programs' own folders: the e2e installations find their files by these paths.
cd "$FLOATER_BUILD_WINDOWS/tests" || exit 0
"$WINE_RUN" "$program" "${FLOATER_FAULT_ROUNDS:-3}" </dev/null 2>&1 | tr -d '\r'
exit 0
