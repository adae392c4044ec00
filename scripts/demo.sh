#!/usr/bin/env bash
# The guided tour of the main job: builds what is missing, makes a demo installation (journal and
# dental databases with demo patients, data links, settings), starts the floater and the two peer
# simulators on one Wine desktop, drives the dental simulator through the states the floater
# follows and saves a screenshot of each into out/demo/, with a line saying what it shows.
# DEMO_BUILD_DIR and DEMO_DIR choose other build and demo folders (default build/windows and
# build/demo). The installation is scripts/demo-install.sh's.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
source scripts/wine-env.sh
export XVFB_SCREEN=1280x800x24
demo="$root/${DEMO_DIR:-build/demo}"

scripts/install-deps.sh

shots="$root/out/demo"
mkdir -p "$shots"
rm -f "$shots"/*.png
mkdir -p "$demo"
wine_env_start "$demo/wine-prefix"
desktop_pid=""
sim_pids=()
cleanup() {
  for pid in "${sim_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  [ -n "$desktop_pid" ] && kill "$desktop_pid" 2>/dev/null || true
  wine_env_stop
}
trap cleanup EXIT

# Waits until a top-level X window whose name contains $1 exists (at most 20 s).
wait_for_window() {
  for _ in $(seq 200); do
    xwininfo -root -tree 2>/dev/null | grep -q -- "$1" && return 0
    sleep 0.1
  done
  echo "demo: no window \"$1\" appeared" >&2
  return 1
}

# Waits until the Wine desktop has been drawn (the screen is no longer all black), at most 30 s.
wait_for_desktop() {
  for _ in $(seq 60); do
    [ "$(import -window root -colorspace gray -format '%[fx:maxima]' info: 2>/dev/null)" != "0" ] && return 0
    sleep 0.5
  done
  echo "demo: the desktop was never drawn" >&2
  return 1
}

shot() {  # $1: file name, $2: what it shows
  sleep 1
  import -window root "$shots/$1"
  echo "$shots/$1: $2"
}


# A simulator empties its control file when it starts: that is the sign that it is up and reads
# the file (at most 20 s).
start_sim() {  # $1: control file, $2...: program and arguments
  local control=$1
  shift
  echo "# starting" > "$control"
  (cd "$program" && exec wine explorer /desktop=Floater "$@" </dev/null >/dev/null 2>&1) &
  sim_pids+=($!)
  for _ in $(seq 200); do
    [ -s "$control" ] || return 0
    sleep 0.1
  done
  echo "demo: $1 did not start" >&2
  return 1
}

# A command for the dental simulator, then time for the floater's watcher (one tick a second)
# and its lookup.
dental() {
  printf '%s\n' "$1" >> "$dental_control"
  sleep 2
}

# Enough patients that the batch update's progress can be seen (it works through a few thousand a
# second).
scripts/demo-install.sh "$demo" 10000
program="$demo/wine-prefix/drive_c/FloaterDemo/program"   # C:\FloaterDemo\program
# A person only the dental records system knows, for the automatic switch (not the tour's, whom
# "Gå till Tovald32" adds later): number, first names, surname.
data="$demo/wine-prefix/drive_c/FloaterDemo/data"
read -r only_pnr only_name < <(python3 - "$data/journal.db" "$data/dental.db" <<'PY'
import sqlite3, sys
known = {row[0] for row in sqlite3.connect(sys.argv[1]).execute("SELECT PERSONNR FROM KUNDER")}
for htun, nimi in sqlite3.connect(sys.argv[2]).execute("SELECT htun, nimi FROM vaesto ORDER BY htun"):
    if htun not in known and htun != "19451111-4562":
        surname, _, first = nimi.partition(", ")
        print(htun, first, surname)
        break
PY
)

# A Wine desktop gives drawn captions and a task bar, as a workstation would show them; the
# simulators join the same desktop by its name, since a program sees only its own desktop's
# windows.
# A journal program that the floater starts logs beside the demo's own.
export JOURNALSIM_LOG
JOURNALSIM_LOG=$(winpath "$demo/journal-started.log")
: > "$demo/journal-started.log"
# The sibling application that the tool button starts likewise, and it takes commands.
export ZEPHANSIM_LOG ZEPHANSIM_CONTROL
ZEPHANSIM_LOG=$(winpath "$demo/zephan.log")
ZEPHANSIM_CONTROL=$(winpath "$demo/zephan-control.txt")
: > "$demo/zephan.log"
(cd "$program" && exec wine explorer /desktop=Floater,1280x800 floater.exe </dev/null) &
desktop_pid=$!
wait_for_window "Floater - Wine desktop"
wait_for_desktop
sleep 2
shot 01-floater.png "the floater at start: no dental records system is running yet"

dental_control="$demo/dental-control.txt"
journal_control="$demo/journal-control.txt"
: > "$demo/journal.log"
start_sim "$journal_control" tovald32.exe "--control=$(winpath "$journal_control")" \
  "--log=$(winpath "$demo/journal.log")" || true
start_sim "$dental_control" dentalsim.exe "--control=$(winpath "$dental_control")" || true
sleep 2
shot 02-no-patient.png "the dental records system runs with no patient open: \"Ingen patient framme i Quentora Dental!\""

dental "patient 19121212-1212 Tolvan Tolvansson"
shot 03-patient.png "patient 19121212-1212 Tolvan Tolvansson: name, 3 day notes, 1 consultant note, 2 registrations, 1 letter, 7 images (4 in the journal, 3 DICOM files in the demo's image directory)"

dental "patient 19200202-2024 Låsta Låstsson"
shot 04-locked.png "a locked patient: red patient bar, \"Låst patient:\""

dental "patient 19200303-3038 Öppen Upplåstsson"
shot 05-unlocked.png "a locked patient unlocked for this clinic: green patient bar, \"Upplåst patient:\""

dental "patient 19250505-5059 Dubbel Dubbelsson"
shot 06-two-patients.png "a number that two journal patients share: \"Det finns 2 pat med sökt persnr\""

dental "patient 19121212-1212 Tolvan Tolvansson"
dental "dialog patientsaldo 19200202-2024"
shot 07-dialog.png "the \"Patientsaldo\" dialog open: its number (the locked patient) wins over the main window's"
dental "closedialog"

# The journal database fails one of its reads (its letters table out of reach for a moment): the
# floater says so once, shows the number alone, never the patient before, and shows the patient by
# itself once the table is back.
sqlite3 "$data/journal.db" "ALTER TABLE REMISS RENAME TO REMISS_BORTA"
dental "patient 19200202-2024 Låsta Låstsson"
shot 07b-failed-read.png "the letters table out of reach: one box \"Det gick inte att kontrollera antal Brev!\" with the driver's words; behind it the number alone, no earlier patient"
xdotool key Return
sleep 3
shot 07c-failed-read-window.png "the box answered: the window keeps telling the failure over the counts and tries again every second, without a new box"
sqlite3 "$data/journal.db" "ALTER TABLE REMISS_BORTA RENAME TO REMISS"
sleep 2
shot 07d-recovered.png "the table back: the locked patient shows by herself, with her counts"

dental "nopatient"
shot 08-no-patient-again.png "the patient closed in the dental records system: \"Ingen patient framme i Quentora Dental!\""

# A click on a component of the floater, given in window coordinates (the floater sits at
# Formleft/Formtop, 900/420).
click() {
  xdotool mousemove $((900 + $1)) $((420 + $2)) click 1
  sleep 1
}

# The window's context menu (a right-click on the floater); $1 items down, then chosen.
context_menu() {
  xdotool mousemove $((900 + 120)) $((420 + 50)) click 3
  sleep 1
  for _ in $(seq "$1"); do xdotool key Down; sleep 0.2; done
}

# Automatic switching: "Byt/lägg till patient i Tovald direkt" ticked in the context menu.
context_menu 5
shot 08b-switch-menu.png "the context menu: \"Byt/lägg till patient i Tovald direkt\" about to be ticked"
xdotool key Return
sleep 1
dental "patient 19121212-1212 Tolvan Tolvansson"
shot 08c-automatic-switch.png "switching on: the journal program follows the dental records system to Tolvan Tolvansson (SET_ACTIVE_PATIENT 900001)"

dental "patient $only_pnr $only_name"
shot 08d-added-on-the-fly.png "a person only the dental records system knows ($only_pnr $only_name): added to the journal database on the fly and the journal program switched to the new patient"

# The journal program announces another patient than the dental records system shows.
printf 'announce 19200202-2024\n' >> "$journal_control"
sleep 2
shot 08e-warning.png "the journal program announces 19200202-2024 while the dental records system shows $only_pnr: \"VARNING för olika personnummer!\""
cp "$shots/08e-warning.png" "$root/docs/warning.png"
xdotool key Return
sleep 1
# Switching off again: the next steps add a patient by hand.
context_menu 5
xdotool key Return
sleep 1

# "Gå till Tovald32" with the journal program closed, for a person known only to the dental
# records system: she is added to the journal database and the journal program started with her.
printf 'quit\n' >> "$journal_control"
dental "patient 19451111-4562 Nora Nyström"
shot 09-dental-only.png "a person known only to the dental records system: \"Patienten finns ej i Tovald32\""
click 55 16
shot 10-add-question.png "\"Gå till Tovald32\" asks: \"Patienten finns ej i Tovald32! Vill du lägga till den?\""
xdotool key Return
sleep 4
shot 11-added-and-started.png "answered Ja: Nora Nyström added to the journal database on the fly and the journal program started with PNR=19451111-4562"

dental "quit"
sleep 1
shot 12-dental-closed.png "the dental records system closed: \"(ingen hittad)\", \"Quentora Dental är inte igång!\""

# The tool button beside "Gå till Tovald32" (now narrowed to its icon) starts the sibling
# application; it ends again by its own command.
click 85 16
sleep 3
shot 12b-tool-button.png "the tool button (the sibling application's icon, hint \"Zephan\") clicked: the Zephan window opens, started with /klinik 1"
printf 'quit\n' >> "$demo/zephan-control.txt"
sleep 1

# The batch update: the floater closed with its "X", then started as floater.exe UPDATE_ALL, which
# works through every journal patient, writes its log and closes.
click 229 9
sleep 2
(cd "$program" && exec wine explorer /desktop=Floater floater.exe UPDATE_ALL </dev/null >/dev/null 2>&1) &
sim_pids+=($!)
# The batch takes a few seconds. Its window shows where the floater stood (a pixel there no longer
# the bare desktop's) and starts on the patients a second later: shoot while it works.
pixel() { import -window root -crop "1x1+$1+$2" -format '%[hex:p{0,0}]' info: 2>/dev/null; }
desktop_colour=$(pixel 600 700)
for _ in $(seq 100); do
  [ "$(pixel 1020 500)" != "$desktop_colour" ] && break
  sleep 0.1
done
sleep 2
import -window root "$shots/13-batch.png"
echo "$shots/13-batch.png: floater.exe UPDATE_ALL: \"Uppdaterar Tovald32s databas, vänta...\", the patient at work and \"Aktiv post: n/m\""
batch_log=""
for _ in $(seq 120); do
  batch_log=$(ls "$demo"/wine-prefix/drive_c/users/*/Temp/QuentoraDental2Tovald32-logg.txt \
    "$demo"/wine-prefix/drive_c/users/*/AppData/Local/Temp/QuentoraDental2Tovald32-logg.txt \
    2>/dev/null | head -n 1 || true)
  [ -n "$batch_log" ] && [ "$(find "$batch_log" -newer "$shots/13-batch.png" 2>/dev/null)" ] && break
  sleep 1
done
if [ -n "$batch_log" ]; then
  (cd "$program" && exec wine explorer /desktop=Floater notepad.exe "$(winpath "$batch_log")" </dev/null >/dev/null 2>&1) &
  sim_pids+=($!)
  sleep 3
  shot 14-batch-log.png "the batch's log file QuentoraDental2Tovald32-logg.txt: start line, dashes, one line per patient"
  echo "demo: the batch log ($(wc -l < "$batch_log") lines): $(grep -c '^Uppdaterat' "$batch_log" || true) updated, $(grep -c '^Ingen f' "$batch_log" || true) unchanged, $(grep -c '^Ingen patient' "$batch_log" || true) not in the dental database; its last line: $(tail -n 1 "$batch_log" | iconv -f WINDOWS-1252 -t UTF-8 | tr -d '\r')"
fi
if [ -s "$demo/journal-started.log" ]; then
  echo "demo: the journal simulator the floater started ($demo/journal-started.log):"
  sed 's/^/  /' "$demo/journal-started.log"
fi

if [ -s "$demo/zephan.log" ]; then
  echo "demo: the sibling application the tool button started ($demo/zephan.log):"
  sed 's/^/  /' "$demo/zephan.log"
fi
if [ -s "$demo/journal.log" ]; then
  echo "demo: the journal simulator's log ($demo/journal.log):"
  sed 's/^/  /' "$demo/journal.log"
fi
echo "demo: done; screenshots in $shots"
