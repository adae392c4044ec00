#!/usr/bin/env bash
# Runs the documents' checked command blocks as written, on a fresh demo installation at
# build/demo (scripts/demo-install.sh, the one `make demo` makes; not while `make demo` runs), on
# a Wine desktop and Xvfb display of its own, so that a document that drifts from the programs
# fails `make test`.
#
# Documents: README.md, tools/README.md, tools/dicomdata/README.md, docs/*.md. A block is checked
# when the line before its fence reads <!-- checked --> or <!-- checked: EXPECTATIONS -->, with
# EXPECTATIONS parts separated by ";":
#   prints "TEXT" ...  the block's output holds each TEXT (\t is a tab)
#   shows "TEXT" ...   a window caption or control text reads TEXT exactly (windowtext.exe):
#                      while the program the block starts in the foreground runs, else after it
# The blocks of one document run in order in one bash (as a reader types them: a `cd` or an
# `export` holds for the blocks after it) with errexit, starting in the tree's root without
# WINEPREFIX. A program with windows (floater.exe and the simulators) is started in the
# background; one the block starts in the foreground is waited for (its window, at most 60 s),
# its expectations checked, it must show no box (class #32770) and is then ended, as a user
# would close it; those in the background run until the document's blocks end. The DICOM peers a
# block starts work in build/demo/dicom-peers.
#
# A ```bat block is a Windows command prompt's: it runs as a batch file in cmd, starting in
# C:\Program Files\Clinic (the program folder of docs/deploying.md's examples, a second installation
# in the prefix with the same databases), and fails at its first line that ends with an exit code
# other than 0. Its expectations are checked as a sh block's.
#
# Left unmarked, as they cannot run here: `make demo`, `make test`, `make bench` and the build by
# hand (the test run itself, or minutes long); synopses with [OPTIONS] and hand-only examples with
# placeholders (OUTDIR, KEY, <password>, another user's folder); what would change the installation
# for the blocks after it (reg add); PowerShell, schtasks and SQL; file formats and scripts that are
# no commands.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
source scripts/wine-env.sh

demo="$root/build/demo"
work="$demo/check-docs"
rm -rf "$work"
mkdir -p "$work"
unset DISPLAY   # a display of its own, never the user's
export XVFB_SCREEN=1280x800x24
wine_env_start "$demo/wine-prefix"
trap wine_env_stop EXIT

# docs/deploying.md's command-prompt blocks run in the clinic's program folder of its examples: a
# second installation in the prefix, with data links of its own (their paths are relative to the
# program folder) to the same databases. Made first, as the demo's installation makes the databases
# afresh, and with few patients for that reason.
clinic="$demo/wine-prefix/drive_c/Program Files/Clinic"
{ rm -rf "$clinic" &&
  DEMO_LINK_NAME=floater-clinic scripts/demo-install.sh "$demo" 10 "$clinic" &&
  scripts/demo-install.sh "$demo" &&
  cmake --build build/windows -j2 --target windowtext; } >"$work/install.log" 2>&1 || {
  echo "check-docs: the demo installation could not be made:"
  tail -n 30 "$work/install.log"
  exit 1
}

# Each document's checked blocks as a script, in order.
python3 - "$work" README.md tools/README.md tools/dicomdata/README.md docs/*.md <<'PY' >"$work/scripts" || exit 1
import os, re, shlex, sys

MARK = re.compile(r"^<!-- checked(?::\s*(.*?))?\s*-->\s*$")

def expectations(text, where):
    found = {"prints": [], "shows": []}
    for part in filter(None, (p.strip() for p in (text or "").split(";"))):
        verb, _, rest = part.partition(" ")
        if verb not in found:
            sys.exit(f"check-docs: {where}: unknown expectation {part!r}")
        found[verb] += [t.replace("\\t", "\t") for t in re.findall(r'"([^"]*)"', rest)]
    return found

work = sys.argv[1]
for document in sys.argv[2:]:
    lines = open(document, encoding="utf-8").read().split("\n")
    out = []
    i = 0
    while i < len(lines):
        mark = MARK.match(lines[i])
        if mark:
            where = f"{document}:{i + 2}"
            if i + 1 >= len(lines) or not lines[i + 1].startswith("```"):
                sys.exit(f"check-docs: {document}:{i + 1}: a checked mark must stand right before a fence")
            end = i + 2
            while end < len(lines) and not lines[end].startswith("```"):
                end += 1
            e = expectations(mark.group(1), where)
            block = lines[i + 2:end]
            if lines[i + 1].strip() == "```bat":
                if "DOCS_BAT" in block:
                    sys.exit(f"check-docs: {where}: the block holds the line DOCS_BAT")
                block = ["docs_bat <<'DOCS_BAT'"] + block + ["DOCS_BAT"]
            out.append(f"docs_block {shlex.quote(where)} {shlex.quote(chr(31).join(e['prints']))}"
                       f" {shlex.quote(chr(31).join(e['shows']))}\n"
                       + "{\n" + "\n".join(block) + "\n} >\"$docs_out\" 2>&1 </dev/null\n"
                       + "docs_block_end\n")
            i = end
        i += 1
    if out:
        name = os.path.join(work, document.replace("/", "_") + ".sh")
        open(name, "w", encoding="utf-8").write("".join(out))
        print(name)
PY

# What the blocks' bash has beside them.
cat >"$work/lib.sh" <<'LIB'
docs_shell=$BASHPID
exec 3>&2   # the check's own output, also while a block's output goes to its file
set -eE   # errtrace: a failing `wine` (a function here) is named too
trap 'echo "check-docs: $docs_where: failed (exit $?): $BASH_COMMAND" >&3' ERR
trap 'docs_exit' EXIT

docs_block() {  # $1: where, $2: texts to print, $3: texts to show (separated by \x1f)
  docs_where=$1 docs_prints=$2 docs_shows=$3 docs_shown="" docs_printed=""
  docs_out="$DOCS_WORK/${docs_where//[\/:]/_}.out"
  echo "== $docs_where"
}

docs_block_end() {
  local text list
  sed 's/^/  /' "$docs_out"
  docs_printed=1
  IFS=$'\x1f' read -r -a list <<<"$docs_prints"
  for text in "${list[@]}"; do
    grep -qF -- "$text" "$docs_out" || docs_fail "its output lacks \"$text\""
  done
  [ -n "$docs_shown" ] || docs_expect_shows
}

docs_fail() {
  echo "check-docs: $docs_where: $*" >&3
  exit 1
}

docs_exit() {
  local rc=$?
  # The block's redirection may still hold here: its output goes to the check's own.
  [ "$rc" -eq 0 ] || [ -n "${docs_printed:-}" ] || [ ! -f "${docs_out:-}" ] || sed 's/^/  /' "$docs_out" >&3
  docs_end_programs
  if declare -F dicom_peers_stop >/dev/null; then dicom_peers_stop; fi
  exit "$rc"
}

docs_end_programs() {
  local pid
  [ -f "$DOCS_WORK/pids" ] || return 0
  while read -r pid; do kill "$pid" 2>/dev/null || true; done <"$DOCS_WORK/pids"
  rm -f "$DOCS_WORK/pids"
}

# What every desktop shows (windowtext.exe), at most 20 s.
docs_windows() {
  WINEPREFIX="$DOCS_PREFIX" timeout 20 "$(type -P wine)" "$DOCS_WINDOWTEXT" </dev/null 2>/dev/null | tr -d '\r'
}

# Waits until every text of the block's "shows" is a caption or a control's text (at most 30 s).
docs_expect_shows() {
  local list text seen missing=""
  [ -n "$docs_shows" ] || return 0
  IFS=$'\x1f' read -r -a list <<<"$docs_shows"
  for _ in $(seq 30); do
    seen=$(docs_windows)
    missing=""
    for text in "${list[@]}"; do
      awk -F'\t' -v t="$text" '($1 == "window" && $5 == t) || ($1 == "control" && $4 == t) { f = 1 }
        END { exit !f }' <<<"$seen" || missing="$text"
    done
    [ -z "$missing" ] && { docs_shown=1; return 0; }
    sleep 1
  done
  printf '%s\n' "$seen" | sed 's/^/  | /' >&3
  docs_fail "no window shows \"$missing\""
}

# A command-prompt block (on stdin), as a batch file run by cmd in the clinic's program folder,
# where the guide's blocks are typed. cmd goes on after a failed command, so each line is followed
# by a check that ends the batch with 100 + the line's number (at most 60 s in all).
docs_bat() {
  local bat="$DOCS_WORK/${docs_where//[\/:]/_}.bat" lines=() n rc
  mapfile -t lines
  {
    echo "@echo off"
    for n in "${!lines[@]}"; do
      [ -n "${lines[n]//[[:space:]]/}" ] || continue
      printf '%s\n' "${lines[n]}" "set docs_rc=%errorlevel%" \
        "if not \"%docs_rc%\"==\"0\" echo exit code %docs_rc%" \
        "if not \"%docs_rc%\"==\"0\" exit /b $((101 + n))"
    done
    echo "exit /b 0"
  } | sed 's/$/\r/' >"$bat"
  rc=0
  (cd "$DOCS_PREFIX/drive_c/Program Files/Clinic" &&
    WINEPREFIX="$DOCS_PREFIX" timeout 60 "$(type -P wine)" cmd /c "Z:${bat//\//\\}" </dev/null 2>&1 |
    tr -d '\r'; exit "${PIPESTATUS[0]}") || rc=$?
  [ "$rc" -eq 0 ] && return 0
  if [ "$rc" -gt 100 ] && [ "$rc" -le $((100 + ${#lines[@]})) ]; then
    docs_fail "failed: ${lines[rc - 101]}"
  fi
  docs_fail "cmd failed (exit $rc)"
}

# The windows of a program (its file name, any letter case), from docs_windows.
docs_windows_of() {
  docs_windows | awk -F'\t' -v p="${1,,}" '$1 == "window" { on = tolower($3) == p } on'
}

# Programs with windows start in the background; one started in the foreground is looked at and
# closed. Everything else runs as written.
wine() {
  local a program=""
  for a in "$@"; do
    case "${a,,}" in
      explorer | explorer.exe | /*) ;;
      *.exe) program=${a##*[\\/]}; break ;;
      *) break ;;
    esac
  done
  case "${program,,}" in
    floater.exe | dentalsim.exe | journalsim.exe | tovald32.exe | zephansim.exe | zephan.exe) ;;
    *) command wine "$@"; return ;;
  esac
  command wine "$@" </dev/null >>"$DOCS_WORK/programs.log" 2>&1 &
  local pid=$!
  echo "$pid" >>"$DOCS_WORK/pids"
  if [ "$BASHPID" != "$docs_shell" ]; then  # the block put it in the background itself
    trap 'kill "$pid" 2>/dev/null' TERM
    # Ended by the check once the document's blocks are done: that is no failure.
    wait "$pid" || true
    return
  fi
  local shown=""
  for _ in $(seq 60); do
    kill -0 "$pid" 2>/dev/null || docs_fail "$program ended without a window"
    shown=$(docs_windows_of "$program")
    [ -n "$shown" ] && break
    sleep 1
  done
  [ -n "$shown" ] || docs_fail "$program showed no window within 60 s"
  docs_expect_shows
  shown=$(docs_windows_of "$program")
  if grep -q $'^window\t[^\t]*\t[^\t]*\t#32770\t' <<<"$shown"; then
    printf '%s\n' "$shown" | sed 's/^/  | /' >&3
    docs_fail "$program shows a box"
  fi
  echo "  ($program: its window up${docs_shown:+, showing what it should}, no box; ended)" >&3
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}
LIB

failed=0
while read -r script; do
  env -u WINEPREFIX DOCS_WORK="$work" DOCS_PREFIX="$WINEPREFIX" \
    DOCS_WINDOWTEXT="$root/build/windows/tools/windowtext.exe" FLOATER_DICOM_DIR="$demo/dicom-peers" \
    bash -c 'source "$DOCS_WORK/lib.sh"; source "$1"' check-docs "$script" || failed=1
done <"$work/scripts"
[ "$failed" -eq 0 ] && echo "check-docs: every checked block ran as documented"
exit "$failed"
