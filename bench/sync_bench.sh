#!/usr/bin/env bash
# The batch update (floater.exe UPDATE_ALL) over unchanged patients on SQLite, in patients per
# second, beside the same two reads per patient run bare through the same ODBC driver
# (sync_bare_reads.exe). Both are timed as whole Wine processes, start-up included.
# SYNC_BENCH_PATIENTS sets the number of patients (default 100000).
set -euo pipefail

root=${FLOATER_ROOT:-$(cd "$(dirname "$0")/.." && pwd)}
build=${FLOATER_BUILD_WINDOWS:-$root/build/windows}
run=${WINE_RUN:-$build/wine-run}
patients=${SYNC_BENCH_PATIENTS:-100000}
what="UPDATE_ALL over $patients unchanged patients, SQLite"
goal=">= 2000 patients/s and <= 1.5x"

na() {
  echo "BENCH|$what|n/a|n/a|$1|$goal"
  exit 0
}
[ -x "$run" ] || na "no Wine runner $run"
for file in src/floater.exe tools/floaterctl.exe bench/sync_bare_reads.exe; do
  [ -f "$build/$file" ] || na "$file is not built"
done
[ -n "${DISPLAY:-}" ] || na "no X display for the floater window"
command -v python3 >/dev/null || na "no python3 for the demo data"

work=$(mktemp -d /tmp/floater-sync-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
echo "sync bench: $patients patients in $work"
python3 -B "$root/tools/demodata/demodata.py" --patients "$patients" --unchanged \
  --sqlite-journal "$work/journal.db" --sqlite-dental "$work/dental.db"
cp "$build/src/floater.exe" "$build/tools/floaterctl.exe" "$work/"

winpath() { printf 'Z:%s' "${1//\//\\}"; }
odbc() { printf 'Driver=SQLite3;Database=%s;JournalMode=WAL;' "$1"; }
# A data-link file: UTF-16 little endian with its byte-order mark.
udl() {
  { printf '\xff\xfe'
    printf '[oledb]\r\n; Everything after this line is an OLE DB initstring\r\nProvider=MSDASQL.1;Persist Security Info=False;Extended Properties="%s"\r\n' \
      "$(odbc "$1")" | iconv -f UTF-8 -t UTF-16LE
  } >"$2"
}
udl "$work/journal.db" "$work/journal.udl"
udl "$work/dental.db" "$work/dental.udl"

cd "$work"
ctl() { "$run" "$work/floaterctl.exe" "$@" </dev/null | tr -d '\r'; }
login=$(ctl credential encrypt floater)
ctl setting write DataProvider DefaultDataProvider "$(winpath "$work/journal.udl")" >/dev/null
ctl setting write OrvenaDatabase BDEAlias "$(winpath "$work/dental.udl")" >/dev/null
ctl setting write OrvenaDatabase Username "$login" >/dev/null
ctl setting write OrvenaDatabase Password "$login" >/dev/null
ctl setting write Orvena-Floater StartMinimized 0 >/dev/null

now() { date +%s.%N; }
start=$(now)
start_floater=$start
"$run" "$work/floater.exe" UPDATE_ALL </dev/null >/dev/null 2>&1 || na "floater.exe UPDATE_ALL failed"
ours=$(awk -v a="$(now)" -v b="$start" 'BEGIN { print a - b }')

start=$(now)
"$run" "$build/bench/sync_bare_reads.exe" "$(odbc "$work/journal.db")" "$(odbc "$work/dental.db")" \
  </dev/null >"$work/bare.txt" 2>&1 || na "sync_bare_reads.exe failed: $(tail -n 1 "$work/bare.txt")"
anchor=$(awk -v a="$(now)" -v b="$start" 'BEGIN { print a - b }')

# The batch log of this run: the start line, the dash line and one line per patient.
prefix=${WINEPREFIX:-$build/wine-prefix}
log=$(ls -t "$prefix"/drive_c/users/*/AppData/Local/Temp/QuentoraDental2Tovald32-logg.txt \
  "$prefix"/drive_c/users/*/Temp/QuentoraDental2Tovald32-logg.txt 2>/dev/null | head -n 1 || true)
if [ -n "$log" ]; then
  unchanged=$(grep -c '^Ingen f' "$log" || true)
  echo "sync bench: log $log: $(wc -l <"$log") lines, $unchanged unchanged patients"
  echo "sync bench: started $(date -d @"${start_floater%.*}" +%T), $(head -n 1 "$log" | tr -d '\r'), log written $(date -r "$log" +%T)"
  [ "$unchanged" -eq "$patients" ] || echo "sync bench: not every patient came out unchanged"
fi
echo "sync bench: UPDATE_ALL ${ours}s, bare reads ${anchor}s ($(tr -d '\r' <"$work/bare.txt"))"

rate() { awk -v n="$patients" -v t="$1" 'BEGIN { printf "%.0f", n / t }'; }
ratio=$(awk -v a="$ours" -v b="$anchor" 'BEGIN { printf "%.2f", a / b }')
echo "BENCH|$what|$(rate "$ours") patients/s|$(rate "$anchor") patients/s (bare reads)|${ratio}x|$goal"
