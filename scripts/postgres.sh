# Sourced by the test script: a PostgreSQL server of the tests' own, in a cluster below the build
# folder, listening on 127.0.0.1 only. postgres_start exports FLOATER_PG_CONNECTION (an ODBC
# connection string for the "PostgreSQL Unicode" driver); postgres_stop stops the server again
# when postgres_start started it.
#
# FLOATER_PG_DIR   the cluster folder (default build/postgres)
# FLOATER_PG_PORT  the first port to try (default 55432); the next free one is taken

postgres_started=""
postgres_dir=""

postgres_bin() {
  local dir
  dir=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
  [ -n "$dir" ] && [ -x "$dir/pg_ctl" ] && echo "$dir"
}

# Runs a command as the cluster's owner: the user "postgres" when we are root (the server refuses
# to run as root), else ourselves.
postgres_as_owner() {
  if [ "$(id -u)" -eq 0 ]; then
    runuser -u postgres -- "$@"
  else
    "$@"
  fi
}

postgres_port_free() {  # $1: port
  ! (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null
}

postgres_start() {
  local root bin port data run log
  root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
  bin=$(postgres_bin) || { echo "postgres: no PostgreSQL server installed" >&2; return 1; }
  postgres_dir="${FLOATER_PG_DIR:-$root/build/postgres}"
  data="$postgres_dir/data"
  run="$postgres_dir/run"
  log="$postgres_dir/server.log"
  mkdir -p "$postgres_dir"
  if [ "$(id -u)" -eq 0 ] && ! runuser -u postgres -- test -x "$postgres_dir"; then
    # The server's owner cannot reach the build folder (a private checkout): a folder of its own.
    postgres_dir="${TMPDIR:-/tmp}/floater-postgres-$(echo "$root" | cksum | cut -d' ' -f1)"
    data="$postgres_dir/data"
    run="$postgres_dir/run"
    log="$postgres_dir/server.log"
    mkdir -p "$postgres_dir"
  fi
  mkdir -p "$run"
  if [ "$(id -u)" -eq 0 ]; then chown postgres: "$postgres_dir" "$run"; fi

  if [ ! -f "$data/PG_VERSION" ]; then
    postgres_as_owner "$bin/initdb" -D "$data" -U postgres --auth-local=trust \
      --auth-host=scram-sha-256 -E UTF8 --locale=C.UTF-8 >"$postgres_dir/initdb.log" 2>&1 || {
      echo "postgres: initdb failed:" >&2
      tail -n 20 "$postgres_dir/initdb.log" >&2
      return 1
    }
  fi

  if postgres_as_owner "$bin/pg_ctl" status -D "$data" >/dev/null 2>&1; then
    # Left running by an earlier run: use it as it is, and leave it running.
    port=$(sed -n 4p "$data/postmaster.pid")
  else
    port="${FLOATER_PG_PORT:-55432}"
    local attempt
    for attempt in 1 2 3 4 5; do
      while ! postgres_port_free "$port"; do port=$((port + 1)); done
      if postgres_as_owner "$bin/pg_ctl" start -w -t 60 -D "$data" -l "$log" \
        -o "-c listen_addresses=127.0.0.1 -p $port -k $run" >/dev/null; then
        postgres_started=1
        break
      fi
      # Another server (of a parallel run) took the port between the look and the start.
      tail -n 10 "$log" 2>/dev/null | grep -q "Address already in use" || break
      port=$((port + 1))
    done
    if [ -z "${postgres_started:-}" ]; then
      echo "postgres: the server did not start:" >&2
      tail -n 20 "$log" >&2
      return 1
    fi
  fi

  local psql=("$bin/psql" -X -q -v ON_ERROR_STOP=1 -h "$run" -p "$port" -U postgres)
  postgres_as_owner "${psql[@]}" -d postgres >/dev/null <<'SQL' || return 1
SELECT 'CREATE ROLE floater LOGIN PASSWORD ''floater'''
  WHERE NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'floater') \gexec
SELECT 'CREATE DATABASE floater_test OWNER floater'
  WHERE NOT EXISTS (SELECT 1 FROM pg_database WHERE datname = 'floater_test') \gexec
SQL

  FLOATER_PG_CONNECTION="Driver={PostgreSQL Unicode};Server=127.0.0.1;Port=$port;"
  FLOATER_PG_CONNECTION+="Database=floater_test;Uid=floater;Pwd=floater;"
  export FLOATER_PG_CONNECTION
}

postgres_stop() {
  if [ -n "$postgres_started" ]; then
    local bin
    bin=$(postgres_bin)
    postgres_as_owner "$bin/pg_ctl" stop -w -m fast -D "$postgres_dir/data" >/dev/null 2>&1 || true
    postgres_started=""
  fi
}
