#!/usr/bin/env bash
# A complete demo installation of the floater in a Wine prefix, without manual steps:
#   scripts/demo-env.sh PREFIX PROGRAM_FOLDER [PATIENTS]
# PROGRAM_FOLDER (a Unix path) must hold floater.exe and floaterctl.exe (and may hold the sibling
# application as ZEPHAN.EXE, which then gets a TOOLS row). Makes the journal and
# dental databases (SQLite files inside the prefix, seeded demo patients plus the tour's fixed
# ones), a data-link file for each in the prefix's Data Links folder, the stored dental login
# enciphered with the program's key, and the settings the floater reads at start. Running it
# again starts the databases afresh. The prefix must exist; its wineserver may already run.
# Nothing stored names the tree's absolute path when PROGRAM_FOLDER lies inside the prefix (the
# demo's C:\FloaterDemo\program): the data links name the databases relative to the program
# folder, so a moved or copied tree keeps reading its own databases. The data-link files are
# DEMO_LINK_NAME-journal.udl and DEMO_LINK_NAME-dental.udl (default floater-demo): a second
# installation in the prefix needs names of its own, as its relative paths differ.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
[ $# -ge 2 ] || { echo "usage: $0 PREFIX PROGRAM_FOLDER [PATIENTS]" >&2; exit 2; }
export WINEPREFIX=$(cd "$1" && pwd) WINEDEBUG=-all LANG=C.UTF-8
program=$(cd "$2" && pwd)
patients=${3:-200}
link_name=${DEMO_LINK_NAME:-floater-demo}

ctl() { (cd "$program" && wine floaterctl.exe "$@" </dev/null | tr -d '\r'); }

# The Windows path of a Unix path: on drive C: inside the prefix, else on Z:.
winpath() {
  local path=$1 drive_c="$WINEPREFIX/drive_c/"
  if [[ $path == "$drive_c"* ]]; then path="C:/${path#"$drive_c"}"; else path="Z:$path"; fi
  echo "${path//\//\\}"
}

data="$WINEPREFIX/drive_c/FloaterDemo/data"
links_win='C:\Program Files\Common Files\System\Ole DB\Data Links\'
# Wine names the folder in its own letter case; a second one in another case would be ambiguous.
system="$WINEPREFIX/drive_c/Program Files/Common Files/System"
mkdir -p "$data" "$system"
oledb=$(find "$system" -maxdepth 1 -iname 'ole db' | head -n 1)
links="${oledb:-$system/OLE DB}/Data Links"
mkdir -p "$links"
rm -f "$data"/journal.db* "$data"/dental.db*

# The journal's stored login (the SQLite driver asks for none, but the start-up reads it).
login_user=$(ctl credential encrypt tovald)
login_password=$(ctl credential encrypt tand)
python3 -B "$root/tools/demodata/tour.py" --patients "$patients" --seed 1 \
  --sqlite-journal "$data/journal.db" --sqlite-dental "$data/dental.db" \
  --login-user "$login_user" --login-password "$login_password"

# A DICOM directory source holding image files of the tour's patient (three of them count), so
# the images panel adds them to the journal's own images. pydicom is Debian's, which a Python
# of another installation may not see.
dicom_python=""
for py in python3 /usr/bin/python3; do
  if "$py" -c 'import pydicom' 2>/dev/null; then dicom_python=$py; break; fi
done
if [ -n "$dicom_python" ]; then
  rm -rf "$data/dicom"
  "$dicom_python" -B "$root/tools/dicomdata/dicomdata.py" --directory "$data/dicom" >/dev/null
  python3 - "$data/journal.db" <<'PY'
import sqlite3, sys
db = sqlite3.connect(sys.argv[1])
db.execute("INSERT INTO DICOMDIRS (LOPNR, SORTIX, SERVERNAMN, AUTOCONNECT, DICOMDIR, SUBDIRSSTYLE)"
           " VALUES (1, 0, 'Bildarkiv', 'T', 'C:\\FloaterDemo\\data\\dicom', 0)")
db.commit()
PY
else
  echo "demo-env: pydicom is missing, so the demo has no DICOM directory source" >&2
fi

# The clinic's sibling application, when the program folder holds it: its TOOLS row points there,
# so the floater shows its tool button.
if [ -f "$program/ZEPHAN.EXE" ]; then
  python3 - "$data/journal.db" "$(winpath "$program/ZEPHAN.EXE")" <<'PY'
import sqlite3, sys
db = sqlite3.connect(sys.argv[1])
db.execute("INSERT OR REPLACE INTO TOOLS (LOPNR, APPLICATIONPATH, APPLICATIONNAME, SYSTEMAPPLICATION,"
           " FORMTYPE, PARAMETERS, CHECKIFRUNNING) VALUES (1, ?, 'Zephan', 'F',"
           " 'TZephanMainForm', '/klinik 1', 'T')", (sys.argv[2],))
db.commit()
PY
fi

# Data-link files are UTF-16 with a byte-order mark, as the data-link editor writes them. The
# host's SQLite driver opens a Unix path; a relative one from the floater's current folder, which
# is its program folder (Wine starts a process in its Windows current folder).
write_udl() {  # $1: file, $2: database file
  python3 - "$1" "$2" <<'PY'
import sys
text = ("[oledb]\r\n; Everything after this line is an OLE DB initstring\r\n"
        "Provider=MSDASQL.1;Persist Security Info=False;"
        "Extended Properties=\"Driver=SQLite3;Database=%s;JournalMode=WAL;\"\r\n" % sys.argv[2])
with open(sys.argv[1], "wb") as f:
    f.write(b"\xff\xfe" + text.encode("utf-16-le"))
PY
}
write_udl "$links/$link_name-journal.udl" "$(realpath --relative-to="$program" "$data/journal.db")"
write_udl "$links/$link_name-dental.udl" "$(realpath --relative-to="$program" "$data/dental.db")"

ctl setting write DataProvider DefaultDataProvider "$link_name-journal.udl"
ctl setting write OrvenaDatabase BDEAlias "${links_win}$link_name-dental.udl"
ctl setting write OrvenaDatabase Username "$(ctl credential encrypt floater)"
ctl setting write OrvenaDatabase Password "$(ctl credential encrypt demo)"
# The floater goes to the tray a second after it opens unless told otherwise; the demo shows it.
ctl setting write Orvena-Floater StartMinimized 0
# Beside the simulators' windows rather than under them.
ctl setting write Orvena-Floater Formleft 900
ctl setting write Orvena-Floater Formtop 420
echo "demo-env: installation ready in $program (databases in $data)"
