# Sourced by the test and benchmark scripts: two DICOM query servers of the tests' own, both
# loaded with the files of tools/dicomdata (see its README for what they hold).
#
#   Orthanc              FLOATER_ORTHANC_PORT, FLOATER_ORTHANC_AET
#   DCMTK's dcmqrscp     FLOATER_DCMQRSCP_PORT, FLOATER_DCMQRSCP_AET
#   the same, taking Study Root only (-QP)   FLOATER_DCMQRSCP_STUDYROOT_PORT (same AE title)
#
# dicom_peers_start starts them on free ports, loads the data, waits until both answer a C-ECHO on
# 127.0.0.1 and exports the four variables; dicom_peers_stop ends what it started, by process id.
# Neither server can be told to listen on loopback only, so nothing but 127.0.0.1 is ever asked to
# connect to them (running the servers and the tests in a namespace of their own with only
# loopback, `unshare -n`, would close even that; it is not done here).
#
# FLOATER_DICOM_DIR   working folder (default build/dicom-peers)
# FLOATER_DICOM_PORT  the first port to try (default 54104); the next free ones are taken

dicom_peers_dir=""
dicom_peers_pids=()

dicom_peers_python() {  # a Python that has pydicom (a pyenv shim may hide Debian's)
  local py
  for py in python3 /usr/bin/python3; do
    if command -v "$py" >/dev/null && "$py" -c 'import pydicom' 2>/dev/null; then
      echo "$py"
      return 0
    fi
  done
  return 1
}

dicom_peers_port_free() {  # $1: port
  ! (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null
}

# The first free port from $1 on that is not in the rest of the arguments.
dicom_peers_free_port() {
  local port=$1 taken
  shift
  while :; do
    taken=""
    for t in "$@"; do [ "$t" = "$port" ] && taken=1; done
    if [ -z "$taken" ] && dicom_peers_port_free "$port"; then
      echo "$port"
      return
    fi
    port=$((port + 1))
  done
}

dicom_peers_echo() {  # $1: AE title, $2: port
  echoscu -q -to 2 -ta 2 -td 2 -aet FLOATERTEST -aec "$1" 127.0.0.1 "$2" >/dev/null 2>&1
}

# Waits until the server of process $1 answers on port $3 (AE title $2); 0 when it does. The
# listening socket must be the process's own: another worktree's server may hold a port that
# was free a moment ago.
dicom_peers_wait() {  # $1: pid, $2: AE title, $3: port, $4: name
  local i
  for i in $(seq 1 150); do
    if ! kill -0 "$1" 2>/dev/null; then
      echo "dicom-peers: $4 ended while starting:" >&2
      return 1
    fi
    if dicom_peers_echo "$2" "$3" && ss -Hltnp "sport = :$3" 2>/dev/null | grep -q "pid=$1,"; then
      return 0
    fi
    sleep 0.2
  done
  echo "dicom-peers: $4 did not answer on port $3:" >&2
  return 1
}

# Ends a server left by an earlier run of this worktree (its pid file names it, and its command
# line still names our configuration).
dicom_peers_end_stale() {  # $1: pid file, $2: configuration file
  local pid
  [ -f "$1" ] || return 0
  pid=$(cat "$1")
  if [ -n "$pid" ] && tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null | grep -qF "$2"; then
    dicom_peers_end "$pid"
  fi
  rm -f "$1"
}

dicom_peers_end() {  # $1: pid; dcmqrscp's forked children answering an association go too
  local children
  children=$(pgrep -P "$1" 2>/dev/null | tr '\n' ' ')
  # shellcheck disable=SC2086
  kill "$1" $children 2>/dev/null || return 0
  local i
  for i in $(seq 1 50); do
    kill -0 "$1" 2>/dev/null || return 0
    sleep 0.1
  done
  # shellcheck disable=SC2086
  kill -9 "$1" $children 2>/dev/null || true
}

dicom_peers_start() {
  local root py data orthanc qr port_o port_q port_s tries
  root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
  for tool in Orthanc dcmqrscp dcmqridx storescu echoscu ss; do
    command -v "$tool" >/dev/null || { echo "dicom-peers: $tool is not installed" >&2; return 1; }
  done
  py=$(dicom_peers_python) || { echo "dicom-peers: pydicom is not installed" >&2; return 1; }
  dicom_peers_dir="${FLOATER_DICOM_DIR:-$root/build/dicom-peers}"
  data="$dicom_peers_dir/data"
  orthanc="$dicom_peers_dir/orthanc"
  qr="$dicom_peers_dir/dcmqrscp"
  mkdir -p "$dicom_peers_dir"
  dicom_peers_end_stale "$orthanc.pid" "$orthanc/orthanc.json"
  dicom_peers_end_stale "$qr.pid" "$qr/dcmqrscp.cfg"
  dicom_peers_end_stale "$qr-studyroot.pid" "$qr/dcmqrscp.cfg"

  # Fresh data and databases every time, so that a run sees exactly the documented set.
  rm -rf "$data" "$orthanc" "$qr"
  mkdir -p "$orthanc/storage" "$qr/db"
  "$py" -B "$root/tools/dicomdata/dicomdata.py" --server "$data" || {
    echo "dicom-peers: the data generator failed" >&2
    return 1
  }

  FLOATER_ORTHANC_AET=ORTHANC
  FLOATER_DCMQRSCP_AET=FLOATERQR
  port_o=$(dicom_peers_free_port "${FLOATER_DICOM_PORT:-54104}")
  port_q=$(dicom_peers_free_port "$((port_o + 1))" "$port_o")

  # Orthanc: DICOM only, and C-FIND reading the stored files so that keys outside its index
  # (Software Versions, SOP Class UID at image level) are answered.
  for tries in 1 2 3; do
    cat >"$orthanc/orthanc.json" <<EOF
{
  "Name": "floater-test",
  "StorageDirectory": "$orthanc/storage",
  "IndexDirectory": "$orthanc/storage",
  "Plugins": [],
  "HttpServerEnabled": false,
  "RemoteAccessAllowed": false,
  "DicomServerEnabled": true,
  "DicomAet": "$FLOATER_ORTHANC_AET",
  "DicomPort": $port_o,
  "DicomCheckCalledAet": false,
  "DicomAlwaysAllowFind": true,
  "DicomAlwaysAllowStore": true,
  "DicomAlwaysAllowEcho": true,
  "StorageAccessOnFind": "Always",
  "DicomModalities": {}
}
EOF
    Orthanc "$orthanc/orthanc.json" >"$orthanc/server.log" 2>&1 &
    dicom_peers_pids+=($!)
    echo $! >"$orthanc.pid"
    dicom_peers_wait "$!" "$FLOATER_ORTHANC_AET" "$port_o" Orthanc && break
    tail -n 5 "$orthanc/server.log" >&2
    dicom_peers_stop_one "$!"
    [ "$tries" = 3 ] && return 1
    port_o=$(dicom_peers_free_port "$((port_o + 2))" "$port_q")
  done
  storescu -q -to 10 -ta 10 -td 30 -aet FLOATERLOAD -aec "$FLOATER_ORTHANC_AET" \
    --scan-directories --recurse 127.0.0.1 "$port_o" "$data" >"$orthanc/load.log" 2>&1 || {
    echo "dicom-peers: loading Orthanc failed:" >&2
    tail -n 20 "$orthanc/load.log" >&2
    return 1
  }

  # dcmqrscp: one storage area indexing the generated files where they lie.
  find "$data" -name '*.dcm' -print0 | sort -z | xargs -0 dcmqridx "$qr/db" || {
    echo "dicom-peers: dcmqridx failed" >&2
    return 1
  }
  for tries in 1 2 3; do
    cat >"$qr/dcmqrscp.cfg" <<EOF
NetworkTCPPort  = $port_q
MaxPDUSize      = 16384
MaxAssociations = 16

HostTable BEGIN
HostTable END

VendorTable BEGIN
VendorTable END

AETable BEGIN
$FLOATER_DCMQRSCP_AET  $qr/db  R  (100, 64mb)  ANY
AETable END
EOF
    dcmqrscp -c "$qr/dcmqrscp.cfg" "$port_q" >"$qr/server.log" 2>&1 &
    dicom_peers_pids+=($!)
    echo $! >"$qr.pid"
    dicom_peers_wait "$!" "$FLOATER_DCMQRSCP_AET" "$port_q" dcmqrscp && break
    tail -n 5 "$qr/server.log" >&2
    dicom_peers_stop_one "$!"
    [ "$tries" = 3 ] && return 1
    port_q=$(dicom_peers_free_port "$((port_q + 2))" "$port_o")
  done

  # The same storage area again, offering Study Root alone: a strict, hierarchical-only server
  # of that kind.
  port_s=$(dicom_peers_free_port "$((port_q + 1))" "$port_o" "$port_q")
  for tries in 1 2 3; do
    dcmqrscp -QP -c "$qr/dcmqrscp.cfg" "$port_s" >"$qr/server-studyroot.log" 2>&1 &
    dicom_peers_pids+=($!)
    echo $! >"$qr-studyroot.pid"
    dicom_peers_wait "$!" "$FLOATER_DCMQRSCP_AET" "$port_s" "dcmqrscp (Study Root)" && break
    tail -n 5 "$qr/server-studyroot.log" >&2
    dicom_peers_stop_one "$!"
    [ "$tries" = 3 ] && return 1
    port_s=$(dicom_peers_free_port "$((port_s + 2))" "$port_o" "$port_q")
  done

  FLOATER_ORTHANC_PORT=$port_o
  FLOATER_DCMQRSCP_PORT=$port_q
  FLOATER_DCMQRSCP_STUDYROOT_PORT=$port_s
  export FLOATER_ORTHANC_PORT FLOATER_ORTHANC_AET FLOATER_DCMQRSCP_PORT FLOATER_DCMQRSCP_AET \
    FLOATER_DCMQRSCP_STUDYROOT_PORT
}

dicom_peers_stop_one() {  # $1: pid of a server we started
  local kept=() p
  dicom_peers_end "$1"
  for p in "${dicom_peers_pids[@]}"; do [ "$p" = "$1" ] || kept+=("$p"); done
  dicom_peers_pids=("${kept[@]}")
}

dicom_peers_stop() {
  local p
  for p in "${dicom_peers_pids[@]}"; do dicom_peers_end "$p"; done
  dicom_peers_pids=()
  if [ -n "$dicom_peers_dir" ]; then
    rm -f "$dicom_peers_dir/orthanc.pid" "$dicom_peers_dir/dcmqrscp.pid" \
      "$dicom_peers_dir/dcmqrscp-studyroot.pid"
  fi
  unset FLOATER_ORTHANC_PORT FLOATER_DCMQRSCP_PORT FLOATER_DCMQRSCP_STUDYROOT_PORT
}
