#!/usr/bin/env bash
# The demo installation, which `make demo` tours and scripts/check-docs.sh runs the documents'
# commands on:
#   scripts/demo-install.sh DEMO_DIR [PATIENTS [PROGRAM_FOLDER]]
# Builds what is missing (DEMO_BUILD_DIR, default build/windows), copies the programs into the
# program folder, by default the one inside the demo's Wine prefix,
# DEMO_DIR/wine-prefix/drive_c/FloaterDemo/program (C:\FloaterDemo\program), and makes the
# installation there with scripts/demo-env.sh (DEMO_LINK_NAME names its data links). The prefix
# must exist and run (wine_env_start). Everything the installation stores lies inside the prefix
# or relative to the program folder, so the tree may be moved or copied afterwards.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
[ $# -ge 1 ] || { echo "usage: $0 DEMO_DIR [PATIENTS [PROGRAM_FOLDER]]" >&2; exit 2; }
demo=$(cd "$1" && pwd)
build="${DEMO_BUILD_DIR:-build/windows}"

cmake --preset windows -B "$build" >/dev/null
cmake --build "$build" -j2 --target floater floaterctl dentalsim journalsim zephansim >/dev/null

program="${3:-$demo/wine-prefix/drive_c/FloaterDemo/program}"
mkdir -p "$program"
cp "$build/src/floater.exe" "$build/tools/floaterctl.exe" "$build/tools/dentalsim.exe" "$program/"
# The floater starts the journal program from its own folder under this name.
cp "$build/tools/journalsim.exe" "$program/tovald32.exe"
# The clinic's sibling application, which the floater offers as its tool button.
cp "$build/tools/zephansim.exe" "$program/ZEPHAN.EXE"
scripts/demo-env.sh "$demo/wine-prefix" "$program" "${2:-200}"
