# Sourced by the test and demo scripts: a display and a running Wine prefix of the project's own.
# Everything started here is stopped again by wine_env_stop, by process id.

wine_env_started_xvfb=""
wine_env_active=""

# The Windows path of a Unix path, through Wine's Z: drive.
winpath() { echo "Z:${1//\//\\}"; }

wine_env_start() {  # $1: the Wine prefix folder
  export WINEPREFIX="$1" WINEDEBUG=-all LANG=C.UTF-8 WINEDLLOVERRIDES="mscoree,mshtml="
  wine_env_active=1
  if [ -z "${DISPLAY:-}" ]; then
    wine_env_display
    wine_env_started_xvfb=$wine_env_xvfb
    export DISPLAY="$wine_env_new_display"
  fi
  wine_env_prefix
}

# Starts an Xvfb on a free display: its number in wine_env_new_display, its pid in wine_env_xvfb.
wine_env_display() {
  local n=90
  while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
  Xvfb ":$n" -screen 0 "${XVFB_SCREEN:-1280x1024x24}" -nolisten tcp >/dev/null 2>&1 &
  wine_env_xvfb=$!
  wine_env_new_display=":$n"
  for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
}

# Makes $WINEPREFIX ready on $DISPLAY.
wine_env_prefix() {
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    mkdir -p "$WINEPREFIX"
    wineboot -i </dev/null >/dev/null 2>&1
  fi
  # A persistent wineserver with its helpers started away from any pipe: programs then start
  # fast, and no helper holds a test runner's output open.
  wineserver -p </dev/null >/dev/null 2>&1 || true
  wine cmd /c exit </dev/null >/dev/null 2>&1 || true
  wine_env_unmanaged
}

# Desktops for tests that show windows, so that two of them can run at once without seeing each
# other's windows: desktop 0 is the prefix and display of wine_env_start, each further one a
# prefix beside it ("PREFIX-desktopN", a wineserver of its own) on a display of its own. Each is
# described in "PREFIX-desktops/N" for build/windows/wine-run, and all of them in
# "PREFIX-desktops/desktops.json", the resource file of the windows test preset. wine_env_stop
# leaves one desktop described again.
wine_env_desktops=()  # "prefix xvfb-pid" of each further desktop
wine_env_add_desktops() {  # $1: how many desktops in all
  local base="$WINEPREFIX" folder="$WINEPREFIX-desktops" ids='{"id":"0","slots":1}' i
  mkdir -p "$folder"
  rm -f "$folder"/*
  printf 'WINEPREFIX=%s\nDISPLAY=%s\n' "$base" "$DISPLAY" >"$folder/0"
  for i in $(seq 1 $(($1 - 1))); do
    wine_env_display
    (export WINEPREFIX="$base-desktop$i" DISPLAY="$wine_env_new_display" && wine_env_prefix)
    wine_env_desktops+=("$base-desktop$i $wine_env_xvfb")
    printf 'WINEPREFIX=%s\nDISPLAY=%s\n' "$base-desktop$i" "$wine_env_new_display" >"$folder/$i"
    ids+=",{\"id\":\"$i\",\"slots\":1}"
  done
  printf '{"version":{"major":1,"minor":0},"local":[{"desktop":[%s]}]}\n' "$ids" >"$folder/desktops.json"
}

# On a display without a window manager Wine waits about 2 s whenever an active window is hidden,
# for a withdrawal that nobody confirms; windows it does not hand to a window manager are hidden
# at once. Set in the prefix once, also in one made before this setting existed.
wine_env_unmanaged() {
  awk '/^\[/ { in_key = index($0, "[Software\\\\Wine\\\\X11 Driver]") == 1 }
       in_key && $0 == "\"Managed\"=\"N\"" { found = 1 }
       END { exit !found }' "$WINEPREFIX/user.reg" 2>/dev/null && return 0
  wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f </dev/null >/dev/null 2>&1 || true
}

wine_env_stop() {
  local desktop prefix xvfb
  for desktop in "${wine_env_desktops[@]}"; do
    prefix=${desktop% *}
    xvfb=${desktop##* }
    WINEPREFIX="$prefix" wineserver -k >/dev/null 2>&1 || true
    WINEPREFIX="$prefix" wineserver -w >/dev/null 2>&1 || true
    kill "$xvfb" 2>/dev/null || true
    wait "$xvfb" 2>/dev/null || true
  done
  if [ ${#wine_env_desktops[@]} -gt 0 ]; then
    printf '{"version":{"major":1,"minor":0},"local":[{"desktop":[{"id":"0","slots":1}]}]}\n' \
      >"$WINEPREFIX-desktops/desktops.json"
    rm -f "$WINEPREFIX-desktops"/[1-9]*
  fi
  wine_env_desktops=()
  if [ -n "$wine_env_active" ]; then  # only the prefix that wine_env_start set up
    wineserver -k >/dev/null 2>&1 || true
    wineserver -w >/dev/null 2>&1 || true
    wine_env_active=""
  fi
  if [ -n "$wine_env_started_xvfb" ]; then
    kill "$wine_env_started_xvfb" 2>/dev/null || true
    wait "$wine_env_started_xvfb" 2>/dev/null || true
    wine_env_started_xvfb=""
    unset DISPLAY
  fi
}
