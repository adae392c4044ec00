#!/usr/bin/env bash
# Builds what the benchmarks need, starts a display with the project's Wine prefix, the
# PostgreSQL server and (where present) the DICOM peers, runs every driver bench/*_bench.sh and
# prints the rows they report as one table. A driver prints, per row of the table, one line
#   BENCH|what is measured|our figure|the anchor's figure|ratio ours/anchor|goal
# and anything else it likes as detail.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
source scripts/wine-env.sh
source scripts/postgres.sh

scripts/install-deps.sh || exit 1

logs="$root/build/bench-logs"
mkdir -p "$logs"
# The whole Windows build: drivers run the program, its tools, benchmark programs and test
# programs.
echo "== building the Windows build"
if ! { cmake --preset windows >"$logs/configure.log" 2>&1 &&
  cmake --build --preset windows >"$logs/build.log" 2>&1; }; then
  echo "The build failed:"
  tail -n 40 "$logs/configure.log" "$logs/build.log"
  exit 1
fi

dicom_started=""
cleanup() {
  if [ -n "$dicom_started" ] && declare -F dicom_peers_stop >/dev/null; then dicom_peers_stop; fi
  wine_env_stop
  postgres_stop
}
trap cleanup EXIT
postgres_start || echo "PostgreSQL did not start: its rows stay empty"
wine_env_start "$root/build/windows/wine-prefix"
if [ -f scripts/dicom-peers.sh ]; then
  source scripts/dicom-peers.sh
  if declare -F dicom_peers_start >/dev/null && dicom_peers_start; then dicom_started=1; fi
fi

export FLOATER_ROOT="$root" FLOATER_BUILD_WINDOWS="$root/build/windows"
export FLOATER_BUILD_NATIVE="$root/build/native" WINE_RUN="$root/build/windows/wine-run"
export DISPLAY WINEPREFIX FLOATER_PG_CONNECTION

rows="$logs/rows.txt"
: >"$rows"
for driver in bench/*_bench.sh; do
  echo "== $driver"
  bash "$driver" 2>&1 | tee "$logs/$(basename "$driver" .sh).log" | while IFS= read -r line; do
    if [[ $line == BENCH\|* ]]; then echo "${line#BENCH|}" >>"$rows"; else echo "  $line"; fi
  done
done

echo
echo "== benchmarks (ratio = ours / anchor, same run)"
python3 - "$rows" <<'PY'
import sys
head = ["measured", "ours", "anchor", "ratio", "goal"]
rows = [line.rstrip("\n").split("|") for line in open(sys.argv[1], encoding="utf-8") if line.strip()]
rows = [(r + [""] * 5)[:5] for r in rows]
print("| " + " | ".join(head) + " |")
print("|" + "|".join("---" for _ in head) + "|")
for r in rows:
    print("| " + " | ".join(r) + " |")
PY
