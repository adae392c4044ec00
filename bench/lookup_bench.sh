#!/usr/bin/env bash
# The patient lookup at 100 000 patients (demo data generator) on SQLite and on PostgreSQL. The
# databases are made once and kept in the build folder (and in a schema of the benchmark's own
# on the server); they are made again when the generator or the schema changes.
set -uo pipefail
# Set by scripts/bench.sh; these defaults let the driver run by hand in a prepared environment.
FLOATER_ROOT=${FLOATER_ROOT:-$(cd "$(dirname "$0")/.." && pwd)}
FLOATER_BUILD_WINDOWS=${FLOATER_BUILD_WINDOWS:-$FLOATER_ROOT/build/windows}
WINE_RUN=${WINE_RUN:-$FLOATER_BUILD_WINDOWS/wine-run}
bin="$FLOATER_BUILD_WINDOWS"
root="$FLOATER_ROOT"
patients=100000
data="$bin/bench-data"
what="patient lookup, 5 counts, 100 000 patients"
mkdir -p "$data"

if [ ! -f "$bin/bench/lookup_bench.exe" ]; then
  echo "BENCH|$what|n/a|n/a|not built: lookup_bench.exe|<= 1.2x"
  exit 0
fi

# What the data is made from: a change to any of it makes the data again.
stamp=$(cat "$root/tools/demodata/demodata.py" "$root/tools/schema/journal_sqlite.sql" \
  "$root/tools/schema/journal_postgresql.sql" | cksum | cut -d' ' -f1)-$patients

run() {  # $1: label, $2: ODBC connection string
  "$WINE_RUN" "$bin/bench/lookup_bench.exe" "$1" "$2" </dev/null | tr -d '\r'
}

# SQLite: a file the host's driver opens by its Unix path.
sqlite_db="$data/journal-$patients.db"
if [ "$(cat "$sqlite_db.stamp" 2>/dev/null)" != "$stamp" ]; then
  echo "making the SQLite journal database of $patients patients"
  rm -f "$sqlite_db" "$sqlite_db.stamp"
  if python3 -B "$root/tools/demodata/demodata.py" --patients "$patients" --seed 1 \
    --sqlite-journal "$sqlite_db"; then
    echo "$stamp" >"$sqlite_db.stamp"
  fi
fi
if [ -f "$sqlite_db.stamp" ]; then
  run SQLite "Driver=SQLite3;Database=$sqlite_db;"
else
  echo "BENCH|$what, SQLite|n/a|n/a|the database could not be made|<= 1.2x"
fi

# PostgreSQL: the schema bench_journal in the server's test database, loaded with psql.
pg="${FLOATER_PG_CONNECTION:-}"
field() { sed -nE "s/.*(^|;)$1=([^;]*).*/\2/Ip" <<<"$pg"; }
psql_bin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)/psql
if [ -z "$pg" ] || [ ! -x "$psql_bin" ]; then
  echo "BENCH|$what, PostgreSQL|n/a|n/a|no PostgreSQL server|<= 1.2x"
  exit 0
fi
psql_run() {
  PGPASSWORD="$(field Pwd)" PGOPTIONS="-c search_path=bench_journal -c client_min_messages=warning" \
    "$psql_bin" -X -q -v ON_ERROR_STOP=1 -h "$(field Server)" -p "$(field Port)" \
    -U "$(field Uid)" -d "$(field Database)" "$@"
}
have=$(psql_run -tA -c "SELECT obj_description(oid, 'pg_namespace') FROM pg_namespace
                       WHERE nspname = 'bench_journal'" 2>/dev/null)
if [ "$have" != "$stamp" ]; then
  echo "making the PostgreSQL journal database of $patients patients"
  sql="$data/journal-$patients-postgresql.sql"
  if python3 -B "$root/tools/demodata/demodata.py" --patients "$patients" --seed 1 \
      --engine postgresql --schema --journal-sql "$sql" &&
    psql_run -c "DROP SCHEMA IF EXISTS bench_journal CASCADE; CREATE SCHEMA bench_journal" &&
    psql_run -f "$sql" >/dev/null &&
    psql_run -c "ANALYZE KUNDER, UNLOCKEDKLINIKER, PATDAGANT, KONSULTDAGANT, PATREG, REMISS,
                 PATBILDER; COMMENT ON SCHEMA bench_journal IS '$stamp'"; then
    have=$stamp
  fi
  rm -f "$sql"
fi
if [ "$have" = "$stamp" ]; then
  run PostgreSQL "${pg%;};ConnSettings=SET search_path TO bench_journal;"
else
  echo "BENCH|$what, PostgreSQL|n/a|n/a|the database could not be made|<= 1.2x"
fi
exit 0
