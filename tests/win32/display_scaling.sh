#!/usr/bin/env bash
# The display-scaling tests again with the Wine prefix at 150 % and 200 % (LogPixels 144 and 192):
# the Win32 windows, and the real program end to end. LogPixels is the prefix's, read when a
# program starts, so this test runs alone (RUN_SERIAL) and puts the prefix back as it was.
# Arguments: the wine runner of the build, win32_tests.exe, e2e_tests.exe.
set -euo pipefail
wine_run=$1
win32_tests=$2
e2e_tests=$3
key='HKCU\Control Panel\Desktop'

before=$("$wine_run" reg query "$key" /v LogPixels 2>/dev/null | tr -d '\r' |
         sed -n 's/.*REG_DWORD *0x\([0-9a-fA-F]*\).*/\1/p' || true)
restore() {
  if [ -n "$before" ]; then
    "$wine_run" reg add "$key" /v LogPixels /t REG_DWORD /d $((16#$before)) /f >/dev/null 2>&1
  else
    "$wine_run" reg delete "$key" /v LogPixels /f >/dev/null 2>&1 || true
  fi
}
trap restore EXIT

# Runs a test program's display-scaling cases; fails unless some ran and all passed.
run() {  # $1: dpi, $2: program
  local out
  if ! out=$(FLOATER_EXPECT_DPI=$1 "$wine_run" "$2" --gtest_filter='*Scaling*' 2>&1); then
    echo "$out"
    return 1
  fi
  if ! grep -q '^\[  PASSED  \] [1-9]' <<<"$out"; then
    echo "no display-scaling test ran in $2:"
    echo "$out"
    return 1
  fi
  grep '^\[       OK \]' <<<"$out"
}

for dpi in 144 192; do
  echo "== LogPixels $dpi"
  "$wine_run" reg add "$key" /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null 2>&1
  run "$dpi" "$win32_tests"
  run "$dpi" "$e2e_tests"
done
