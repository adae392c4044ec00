#!/bin/bash
# Staleness of the floater's patient while the dental simulator changes patient every 300 ms and
# opens and closes a dialog: median, 95th percentile and maximum of the time Label2 shows another
# patient than the dental system, with the fast path (our figure) and without it (the anchor),
# in one run under Wine with the real floater.exe. FLOATER_STALENESS_CHANGES sets the number of
# changes per run (default 40).
set -u
root="${FLOATER_ROOT:-$(cd "$(dirname "$0")/.." && pwd)}"
build="${FLOATER_BUILD_WINDOWS:-$root/build/windows}"
run="${WINE_RUN:-$build/wine-run}"
tests="$build/tests/e2e_tests.exe"
what="staleness max, fast path on (anchor: off), 300 ms switching"

if [ ! -x "$run" ] || ! command -v wine >/dev/null 2>&1; then
  echo "BENCH|$what|n/a|n/a|no Wine build|<= 150 ms + one lookup, < 1x"
  exit 0
fi
if [ ! -f "$tests" ]; then
  cmake --build --preset windows --target e2e_tests >/dev/null 2>&1 || true
fi
if [ ! -f "$tests" ]; then
  echo "BENCH|$what|n/a|n/a|e2e_tests.exe could not be built|<= 150 ms + one lookup, < 1x"
  exit 0
fi
out="$(cd "$build/tests" && "$run" "$tests" --gtest_also_run_disabled_tests \
  --gtest_filter='StalenessE2e.DISABLED_Benchmark' 2>&1)"
printf '%s\n' "$out" | grep -v '^BENCH|' | grep -E 'staleness|SKIPPED|FAILED|Skipped' || true
if ! printf '%s\n' "$out" | grep '^BENCH|'; then
  reason="$(printf '%s\n' "$out" | grep -m1 -iE 'skipped|fail' | tr '|' '/' | cut -c1-80)"
  echo "BENCH|$what|n/a|n/a|${reason:-no figures}|<= 150 ms + one lookup, < 1x"
fi
exit 0
