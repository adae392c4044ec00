#!/usr/bin/env bash
# Builds both builds and runs every test: natively under the sanitizers, and the Windows build
# under Wine. Ends with one line "N passed, N failed, N skipped"; skipped tests are named.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
source scripts/wine-env.sh
source scripts/postgres.sh
source scripts/dicom-peers.sh

scripts/install-deps.sh || exit 1

passed=0
failed=0
skipped=0
# Two at a time; tests that show windows each on a desktop of their own (see tests/CMakeLists.txt).
jobs="${FLOATER_TEST_JOBS:-2}"
logs="$root/build/test-logs"
mkdir -p "$logs"

# The database tests' PostgreSQL server (FLOATER_PG_CONNECTION), in both builds; a server that
# does not start fails the run rather than letting its tests skip.
cleanup() {
  wine_env_stop
  postgres_stop
  dicom_peers_stop
}
trap cleanup EXIT
if ! postgres_start; then
  echo "PostgreSQL did not start"
  failed=$((failed + 1))
fi
# The DICOM servers of the image-count tests (FLOATER_ORTHANC_PORT, FLOATER_DCMQRSCP_PORT); on CI
# a server that does not start fails the run, elsewhere their tests skip.
if ! dicom_peers_start; then
  echo "The DICOM peers did not start"
  [ "${CI:-}" = true ] && failed=$((failed + 1))
fi

# The summary of one ctest run (its log in $1) as "TOTAL FAILED"; nothing when the run printed
# none (it could not start).
summary() {
  grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$1" | tail -n 1 |
    sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\2 \1/'
}

# The names of the tests that one ctest run (its log in $1) skipped, one a line: ctest lists
# them among "The following tests did not run:" as "NUMBER - NAME (Skipped)". Disabled tests (run
# by the benchmarks) are not in its totals and not named.
skips() {
  sed -n -E 's/^[[:space:]]+[0-9]+ - (.*) \(Skipped\)$/\1/p' "$1"
}

# Prints what each failed test of one ctest run (its log in $1) wrote, so that a run's own
# output tells why; at most 80 lines a test.
failures() {
  awk '/Test +#[0-9]+: .*\*\*\*(Failed|Exception|Timeout)/ { shown = 0; printing = 1; print; next }
       /^ *Start +[0-9]+: |^ *[0-9]+\/[0-9]+ Test +#|tests passed, / { printing = 0 }
       printing && shown++ < 80' "$1"
}

build() {  # $1: preset
  if ! { cmake --preset "$1" >"$logs/$1-configure.log" 2>&1 && cmake --build --preset "$1" >"$logs/$1-build.log" 2>&1; }; then
    echo "The $1 build failed:"
    tail -n 40 "$logs/$1-configure.log" "$logs/$1-build.log"
    return 1
  fi
}

# Runs the tests of one preset and adds them to the totals. Failed tests are printed with their
# output and run once more: one that passes then counts as passed but is named as having failed
# once, so that a flaky test shows in every run's output. Skipped tests are named and counted
# apart, never as passed, also one that failed and then skipped. A run that printed no summary
# counts as one failure.
run_tests() {  # $1: preset
  local log="$logs/$1-ctest.log" rerun="$logs/$1-ctest-rerun.log" total fails again names
  ctest --preset "$1" -j "$jobs" 2>&1 | tee "$log" | grep -E 'tests passed|\*\*\*' || true
  read -r total fails <<<"$(summary "$log")"
  if [ -z "$total" ]; then
    failed=$((failed + 1))
    return
  fi
  names=$(skips "$log")
  if [ "$fails" -gt 0 ]; then
    failures "$log"
    echo "-- the $fails failed tests once more"
    ctest --preset "$1" --rerun-failed -j "$jobs" >"$rerun" 2>&1
    failures "$rerun"
    read -r _ again <<<"$(summary "$rerun")"
    grep -E 'Test +#[0-9]+: .* Passed' "$rerun" |
      sed -E 's/.*Test +#[0-9]+: ([^ ]+).*/FAILED ONCE, passed on a second run: \1/'
    fails=${again:-$fails}
    names=$(printf '%s\n%s' "$names" "$(skips "$rerun")" | sed '/^$/d')
  fi
  local count=0
  if [ -n "$names" ]; then
    count=$(printf '%s\n' "$names" | wc -l)
    printf '%s\n' "$names" | sed "s/^/SKIPPED ($1): /"
  fi
  passed=$((passed + total - fails - count))
  failed=$((failed + fails))
  skipped=$((skipped + count))
}

echo "== native build, tests under AddressSanitizer and UBSan"
if build native; then
  run_tests native
else
  failed=$((failed + 1))
fi

echo "== windows build, tests under Wine"
if build windows; then
  wine_env_start "$root/build/windows/wine-prefix"
  # As many desktops as tests at once: tests that show windows each take one.
  wine_env_add_desktops "$jobs"
  run_tests windows
  wine_env_stop
  # The documents' commands, run as written on a demo installation: one test.
  echo "== the documents' commands (scripts/check-docs.sh)"
  if scripts/check-docs.sh >"$logs/check-docs.log" 2>&1; then
    passed=$((passed + 1))
  else
    echo "FAILED: scripts/check-docs.sh"
    tail -n 80 "$logs/check-docs.log"
    failed=$((failed + 1))
  fi
else
  failed=$((failed + 1))
fi

cleanup
trap - EXIT
echo "$passed passed, $failed failed, $skipped skipped"
[ "$failed" -eq 0 ]
