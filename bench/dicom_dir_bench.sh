#!/usr/bin/env bash
# The count of a patient's files in a DICOM folder of 2 000 files, first and second count, beside
# listing the same folder bare; the folder is made in the Wine prefix's temporary folder and
# removed again.
set -uo pipefail
# Set by scripts/bench.sh; these defaults let the driver run by hand in a prepared environment.
FLOATER_ROOT=${FLOATER_ROOT:-$(cd "$(dirname "$0")/.." && pwd)}
FLOATER_BUILD_WINDOWS=${FLOATER_BUILD_WINDOWS:-$FLOATER_ROOT/build/windows}
WINE_RUN=${WINE_RUN:-$FLOATER_BUILD_WINDOWS/wine-run}
program="$FLOATER_BUILD_WINDOWS/bench/dicom_dir_bench.exe"
if [ ! -f "$program" ]; then
  for which in first second; do
    echo "BENCH|DICOM folder count, 2 000 files (200 of 5-20 MB), $which count (vs bare listing)|n/a|n/a|not built: bench/dicom_dir_bench.exe|"
  done
  exit 0
fi
"$WINE_RUN" "$program" </dev/null | tr -d '\r'
exit 0
