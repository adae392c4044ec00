#!/usr/bin/env bash
# Builds both builds and runs every test: natively under the sanitizers, and the Windows build
# under Wine. Ends with one line "N passed, N failed".
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
source scripts/wine-env.sh
source scripts/postgres.sh
source scripts/dicom-peers.sh

scripts/install-deps.sh || exit 1

passed=0
failed=0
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

# Adds the counts of one ctest run (its log in $1) to the totals; a run that printed no summary
# (it could not start) counts as one failure.
count() {
  local summary
  summary=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$1" | tail -n 1)
  if [ -z "$summary" ]; then
    failed=$((failed + 1))
    return
  fi
  local f t
  f=$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/' <<<"$summary")
  t=$(sed -E 's/.* out of ([0-9]+).*/\1/' <<<"$summary")
  passed=$((passed + t - f))
  failed=$((failed + f))
}

build() {  # $1: preset
  if ! { cmake --preset "$1" >"$logs/$1-configure.log" 2>&1 && cmake --build --preset "$1" >"$logs/$1-build.log" 2>&1; }; then
    echo "The $1 build failed:"
    tail -n 40 "$logs/$1-configure.log" "$logs/$1-build.log"
    return 1
  fi
}

echo "== native build, tests under AddressSanitizer and UBSan"
if build native; then
  ctest --preset native -j "$jobs" 2>&1 | tee "$logs/native-ctest.log" | grep -E 'tests passed|\*\*\*' || true
  count "$logs/native-ctest.log"
else
  failed=$((failed + 1))
fi

echo "== windows build, tests under Wine"
if build windows; then
  wine_env_start "$root/build/windows/wine-prefix"
  # As many desktops as tests at once: tests that show windows each take one.
  wine_env_add_desktops "$jobs"
  ctest --preset windows -j "$jobs" 2>&1 | tee "$logs/windows-ctest.log" | grep -E 'tests passed|\*\*\*' || true
  count "$logs/windows-ctest.log"
  wine_env_stop
else
  failed=$((failed + 1))
fi

cleanup
trap - EXIT
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
