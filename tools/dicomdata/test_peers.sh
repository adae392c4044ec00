#!/usr/bin/env bash
# The DICOM peers answer C-FIND with what tools/dicomdata/README.md says they hold, asked with
# DCMTK's findscu, so that a broken server set-up shows here rather than as odd counts elsewhere.
# Needs the servers of scripts/dicom-peers.sh (FLOATER_ORTHANC_PORT, FLOATER_DCMQRSCP_PORT);
# without them the test is skipped (exit 77), or fails when CI=true.
set -uo pipefail

if [ -z "${FLOATER_ORTHANC_PORT:-}" ] || [ -z "${FLOATER_DCMQRSCP_PORT:-}" ]; then
  echo "the DICOM peers are not running (source scripts/dicom-peers.sh; dicom_peers_start)"
  [ "${CI:-}" = true ] && exit 1
  exit 77
fi

failures=0
TOLVAN=19121212-1212
OPPEN=192003033038
SR_CLASS=1.2.840.10008.5.1.4.1.1.88.11

# Runs one C-FIND against peer $1 (orthanc or dcmqrscp) with the findscu arguments that follow
# and prints the responses' data sets.
find_on() {
  local aet port
  if [ "$1" = orthanc ]; then
    aet=$FLOATER_ORTHANC_AET port=$FLOATER_ORTHANC_PORT
  else
    aet=$FLOATER_DCMQRSCP_AET port=$FLOATER_DCMQRSCP_PORT
  fi
  shift
  findscu -v -to 10 -ta 10 -td 10 -aet FLOATERTEST -aec "$aet" "$@" 127.0.0.1 "$port" 2>&1 |
    sed -n '/Find Response: /,$p'
}

matches() { grep -c 'Find Response: [0-9]* (Pending)'; }

# The values of element $1 (as "gggg,eeee", lower case) in the responses, without padding.
values() { tr -d '\0' | sed -n "s/^I: ($1) [A-Z][A-Z] \[\(.*\)\].*/\1/p" | sed 's/ *$//'; }

check() {  # $1: what, $2: expected, $3: actual
  if [ "$2" = "$3" ]; then
    echo "ok   $1: $3"
  else
    echo "FAIL $1: expected '$2', got '$3'"
    failures=$((failures + 1))
  fi
}

# Images of a patient found level by level (Study Root), as a server that insists on the
# hierarchy must be asked.
images_by_hierarchy() {  # $1: peer, $2: patient id
  local total=0 study series n
  for study in $(find_on "$1" -S -k QueryRetrieveLevel=STUDY -k PatientID="$2" \
                   -k StudyInstanceUID | values 0020,000d); do
    for series in $(find_on "$1" -S -k QueryRetrieveLevel=SERIES -k StudyInstanceUID="$study" \
                      -k SeriesInstanceUID | values 0020,000e); do
      n=$(find_on "$1" -S -k QueryRetrieveLevel=IMAGE -k StudyInstanceUID="$study" \
            -k SeriesInstanceUID="$series" -k SOPInstanceUID | matches)
      total=$((total + n))
    done
  done
  echo "$total"
}

echo "== Orthanc on port $FLOATER_ORTHANC_PORT"
out=$(find_on orthanc -P -k QueryRetrieveLevel=PATIENT -k PatientID=$TOLVAN -k "(0020,1204)")
check "patient $TOLVAN: Number of Patient Related Instances" 5 "$(values 0020,1204 <<<"$out")"
out=$(find_on orthanc -P -k QueryRetrieveLevel=PATIENT -k PatientID=$OPPEN -k "(0020,1204)")
check "patient $OPPEN: Number of Patient Related Instances" 4 "$(values 0020,1204 <<<"$out")"
check "the id without hyphen finds no patient" 0 \
  "$(find_on orthanc -P -k QueryRetrieveLevel=PATIENT -k PatientID=191212121212 | matches)"
check "image query with the patient id only" 5 \
  "$(find_on orthanc -P -k QueryRetrieveLevel=IMAGE -k PatientID=$TOLVAN -k SOPInstanceUID | matches)"
check "studies of $TOLVAN" 2 \
  "$(find_on orthanc -S -k QueryRetrieveLevel=STUDY -k PatientID=$TOLVAN | matches)"
check "studies of $OPPEN" 2 \
  "$(find_on orthanc -S -k QueryRetrieveLevel=STUDY -k PatientID=$OPPEN | matches)"
out=$(find_on orthanc -P -k QueryRetrieveLevel=IMAGE -k PatientID=$TOLVAN -k "(0018,1020)")
check "software version of $TOLVAN's images" "VORAZE version: 4.2.1" \
  "$(values 0018,1020 <<<"$out" | sort -u)"
check "structured reports of $TOLVAN (SOP class matched at image level)" 1 \
  "$(find_on orthanc -P -k QueryRetrieveLevel=IMAGE -k PatientID=$TOLVAN \
      -k SOPClassUID=$SR_CLASS | matches)"
check "images of $TOLVAN level by level" 5 "$(images_by_hierarchy orthanc $TOLVAN)"

echo "== dcmqrscp on port $FLOATER_DCMQRSCP_PORT"
for id in $TOLVAN $OPPEN; do
  check "patient $id" 1 "$(find_on dcmqrscp -P -k QueryRetrieveLevel=PATIENT -k PatientID=$id | matches)"
done
check "studies of $TOLVAN" 2 \
  "$(find_on dcmqrscp -S -k QueryRetrieveLevel=STUDY -k PatientID=$TOLVAN | matches)"
check "images of $TOLVAN level by level" 5 "$(images_by_hierarchy dcmqrscp $TOLVAN)"
check "images of $OPPEN level by level" 4 "$(images_by_hierarchy dcmqrscp $OPPEN)"

[ "$failures" -eq 0 ]
