#!/usr/bin/env bash
# The DICOM image count of one patient, `floaterctl dicom count` under Wine, beside DCMTK's
# findscu sending the same C-FIND to the same Orthanc, in one run.
#
# The journal database lists Orthanc as SOURCES server sources, so one count asks it SOURCES
# times (one association and one patient-level C-FIND each: Orthanc answers Number of Patient
# Related Instances, which ends each source's count). findscu sends that same query SOURCES
# times, one process each. Both sides have their process start-up taken out: floaterctl's by a
# count over a database without sources, findscu's by its own time-stamped log. What is left is
# the time per query on the wire, in the client and in Orthanc, where Nagle's algorithm and
# delayed acknowledgements would add some 40 ms each.
#
# Environment (scripts/bench.sh sets it): FLOATER_ROOT, FLOATER_BUILD_WINDOWS, WINE_RUN; the
# DICOM peers' FLOATER_ORTHANC_PORT and FLOATER_ORTHANC_AET (started here when missing).
# BENCH_DICOM_SOURCES (default 20) and BENCH_DICOM_RUNS (default 7) size the run.
set -uo pipefail

root=${FLOATER_ROOT:-$(cd "$(dirname "$0")/.." && pwd)}
build=${FLOATER_BUILD_WINDOWS:-$root/build/windows}
wine_run=$(realpath "${WINE_RUN:-$build/wine-run}" 2>/dev/null)
sources=${BENCH_DICOM_SOURCES:-20}
runs=${BENCH_DICOM_RUNS:-7}
patient=19121212-1212
expected_per_source=5  # her instances on the peers (tools/dicomdata/README.md)
what="DICOM count, one patient, per server query"
goal="<= 1.2x"

na() {  # $1: reason
  echo "BENCH|$what|n/a|n/a|$1|$goal"
  exit 0
}

ctl="$build/tools/floaterctl.exe"
[ -f "$ctl" ] || na "floaterctl.exe not built"
[ -x "$wine_run" ] || na "no Wine runner ($wine_run)"
command -v findscu >/dev/null || na "DCMTK findscu not installed"
if ! "$wine_run" "$ctl" --help 2>/dev/null | tr -d '\r' | grep -q 'floaterctl dicom'; then
  na "floaterctl has no dicom command yet"
fi

if [ -z "${FLOATER_ORTHANC_PORT:-}" ]; then
  source "$root/scripts/dicom-peers.sh"
  trap dicom_peers_stop EXIT
  dicom_peers_start >/dev/null || na "the DICOM peers did not start"
fi
: "${FLOATER_ORTHANC_AET:=ORTHANC}"

work="$build/bench/dicom-count"
rm -rf "$work"
mkdir -p "$work"
py=python3
command -v python3 >/dev/null || na "no python3"

# Two installations, each a program folder with its own settings: one whose journal lists the
# server sources, one whose journal lists none.
make_install() {  # $1: folder, $2: number of server sources
  local dir="$work/$1"
  mkdir -p "$dir"
  cp "$ctl" "$dir/floaterctl.exe"
  "$py" -B "$root/tools/demodata/tour.py" --patients 20 --seed 1 \
    --sqlite-journal "$dir/journal.db" >/dev/null || return 1
  "$py" - "$dir/journal.db" "$2" "$FLOATER_ORTHANC_AET" "$FLOATER_ORTHANC_PORT" <<'PY' || return 1
import sqlite3, sys
db, count, aet, port = sys.argv[1], int(sys.argv[2]), sys.argv[3], int(sys.argv[4])
with sqlite3.connect(db) as c:
    c.execute("DELETE FROM DICOMSERVERS")
    c.execute("DELETE FROM DICOMDIRS")
    for n in range(1, count + 1):
        c.execute("INSERT INTO DICOMSERVERS (LOPNR, SORTIX, SERVERNAMN, AUTOCONNECT, REMOTEAE,"
                  " SERVERADDRESS, SERVERPORT, PATIENTIDTYPE, TAG_QUERYLEVEL, GETOBJEKTAS)"
                  " VALUES (?, ?, ?, 'T', ?, '127.0.0.1', ?, '0', 0, 0)",
                  (n, n, f"Orthanc {n}", aet, port))
PY
  # A data-link file beside the program, named by its full path (the host's SQLite driver
  # opens the Unix path of the database).
  "$py" - "$dir/journal.udl" "$dir/journal.db" <<'PY'
import sys
text = ("[oledb]\r\n; Everything after this line is an OLE DB initstring\r\n"
        "Provider=MSDASQL.1;Persist Security Info=False;"
        "Extended Properties=\"Driver=SQLite3;Database=%s;\"\r\n" % sys.argv[2])
with open(sys.argv[1], "wb") as f:
    f.write(b"\xff\xfe" + text.encode("utf-16-le"))
PY
  local udl="Z:${dir//\//\\}\\journal.udl"
  (cd "$dir" && "$wine_run" floaterctl.exe setting write DataProvider DefaultDataProvider "$udl" &&
    "$wine_run" floaterctl.exe setting write DICOMSettings DICOMLocalAE FLOATERBENCH) \
    >/dev/null 2>&1 </dev/null
}
make_install with "$sources" || na "could not set up the bench installation"
make_install without 0 || na "could not set up the bench installation"

now_ns() { echo "${EPOCHREALTIME/./}000"; }

# Runs the count in installation $1; prints its wall time in ns, and leaves its output in
# $work/$1.out.
count_run() {
  local start end
  start=$(now_ns)
  (cd "$work/$1" && "$wine_run" floaterctl.exe dicom count "$patient" </dev/null 2>&1) |
    tr -d '\r' >"$work/$1.out"
  end=$(now_ns)
  echo $((end - start))
}

# findscu logs with time stamps (seconds.milliseconds.microseconds), so that its start-up, most
# of it loading the data dictionary, can be told apart from the query.
cat >"$work/findscu-log.cfg" <<'EOF2'
log4cplus.rootLogger = INFO, console
log4cplus.appender.console = log4cplus::ConsoleAppender
log4cplus.appender.console.layout = log4cplus::PatternLayout
log4cplus.appender.console.layout.ConversionPattern = %D{%s.%Q} %m%n
EOF2

# The patient query of the count, as findscu sends it (Patient Root, Implicit VR Little Endian),
# SOURCES times in a row, one process each; prints the time in ns from each association request
# to the process's end, summed.
findscu_runs() {
  local sum=0 i end requested
  for i in $(seq 1 "$sources"); do
    findscu -lc "$work/findscu-log.cfg" -P -xi -to 10 -ta 10 -td 10 -aet FLOATERBENCH \
      -aec "$FLOATER_ORTHANC_AET" -k 0008,0018 -k 0008,0016 -k 0008,0052=PATIENT \
      -k 0010,0020="$patient" -k 0020,000D -k 0020,000E -k 0020,1204 -k 0010,0010 \
      127.0.0.1 "$FLOATER_ORTHANC_PORT" >"$work/findscu.log" 2>&1
    end=${EPOCHREALTIME/./}000
    requested=$(awk -F'[. ]' '/Requesting Association/ {printf "%d%03d%03d000", $1, $2, $3; exit}' \
      "$work/findscu.log")
    [ -n "$requested" ] || { echo 0; return; }
    sum=$((sum + end - requested))
  done
  echo "$sum"
}

median() { sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }

# One warm-up of each, then the runs interleaved so that both sides see the same machine.
count_run with >/dev/null
count_run without >/dev/null
if [ "$(findscu_runs)" = 0 ]; then
  sed 's/^/  /' "$work/findscu.log" | tail -n 5
  na "findscu failed"
fi
total=$(tail -n 1 "$work/with.out" | grep -oE '[0-9]+' | tail -n 1)
if [ "$total" != $((sources * expected_per_source)) ]; then
  echo "floaterctl dicom count printed:"
  sed 's/^/  /' "$work/with.out" | tail -n 5
  na "the count was ${total:-none}, not $((sources * expected_per_source))"
fi

: >"$work/times"
for r in $(seq 1 "$runs"); do
  echo "$(count_run with) $(count_run without) $(findscu_runs)" >>"$work/times"
done
ours_with=$(cut -d' ' -f1 "$work/times" | median)
ours_without=$(cut -d' ' -f2 "$work/times" | median)
anchor=$(cut -d' ' -f3 "$work/times" | median)

awk -v ow="$ours_with" -v oo="$ours_without" -v a="$anchor" \
    -v n="$sources" -v runs="$runs" -v what="$what" -v goal="$goal" 'BEGIN {
  ours = (ow - oo) / n / 1e6; anchor = a / n / 1e6
  printf "floaterctl dicom count, %d sources: %.1f ms, without sources %.1f ms (median of %d)\n", n, ow / 1e6, oo / 1e6, runs
  printf "findscu x %d, from each association request to its end: %.1f ms (median of %d)\n", n, a / 1e6, runs
  if (ours < 0.01) ours = 0.01
  if (anchor < 0.01) anchor = 0.01
  printf "BENCH|%s|%.2f ms|%.2f ms|%.2fx|%s\n", what, ours, anchor, ours / anchor, goal
}'
