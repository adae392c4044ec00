# Sourced by the test and demo scripts: a display and a running Wine prefix of the project's own.
# Everything started here is stopped again by wine_env_stop, by process id.

wine_env_started_xvfb=""
wine_env_active=""

wine_env_start() {  # $1: the Wine prefix folder
  export WINEPREFIX="$1" WINEDEBUG=-all LANG=C.UTF-8 WINEDLLOVERRIDES="mscoree,mshtml="
  wine_env_active=1
  if [ -z "${DISPLAY:-}" ]; then
    local n=90
    while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
    Xvfb ":$n" -screen 0 "${XVFB_SCREEN:-1280x1024x24}" -nolisten tcp >/dev/null 2>&1 &
    wine_env_started_xvfb=$!
    export DISPLAY=":$n"
    for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
  fi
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
