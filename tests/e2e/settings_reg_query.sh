#!/usr/bin/env bash
# A setting written by the program lands below both roots, under the key that the program's
# folder gives, where Wine's own "reg query" reads it.
# Arguments: the wine runner of the build, the floaterctl.exe to install.
set -euo pipefail
wine_run=$1
program=$2

prefix=$(sed -n 's/^export WINEPREFIX="\${FLOATER_WINEPREFIX:-\(.*\)}"$/\1/p' "$wine_run")
prefix=${FLOATER_WINEPREFIX:-$prefix}
folder="$prefix/drive_c/Program Files/Clinic E2E $$"
key="SOFTWARE\\Norlent\\C_Program_Files_Clinic_E2E_$$\\Orvena-Floater"
mkdir -p "$folder"
cp "$program" "$folder/floaterctl.exe"
cleanup() {
  rm -rf "$folder"
  "$wine_run" reg delete "HKCU\\SOFTWARE\\Norlent\\C_Program_Files_Clinic_E2E_$$" /f >/dev/null 2>&1 || true
  "$wine_run" reg delete "HKLM\\SOFTWARE\\Norlent\\C_Program_Files_Clinic_E2E_$$" /f >/dev/null 2>&1 || true
}
trap cleanup EXIT

# The settings key comes from the current folder, as when the program is started from its own.
(cd "$folder" && "$wine_run" floaterctl.exe setting write Orvena-Floater Hälsning "Hej Åsa")

for root in HKCU HKLM; do
  out=$("$wine_run" reg query "$root\\$key" /v "Hälsning" | iconv -f CP437 -t UTF-8 | tr -d '\r')
  if ! grep -q 'REG_SZ *Hej Åsa' <<<"$out"; then
    echo "not found below $root\\$key:"
    echo "$out"
    exit 1
  fi
done

read_back=$(cd "$folder" && "$wine_run" floaterctl.exe setting read Orvena-Floater Hälsning | tr -d '\r')
[ "$read_back" = "Hej Åsa" ] || { echo "read back: '$read_back'"; exit 1; }
echo "both roots hold the setting"
