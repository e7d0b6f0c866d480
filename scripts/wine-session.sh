# Sourced by scripts that run many Windows programs in a row: uses the build
# tree's prefix (created once) and keeps one wineserver, with Wine's own
# background services, alive until the sourcing script exits, so Wine's
# start-up is paid once.
#   wine_session BUILD_DIR
wine_session() {
  local run
  run="$(dirname "${BASH_SOURCE[0]}")/wine-run.sh"
  export WINEPREFIX="$1/wineprefix" WINEDEBUG=-all
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    "$run" cmd /c exit 0 </dev/null >/dev/null 2>&1
    wineserver -w
  fi
  # Fails harmlessly when a server already runs for this prefix.
  if wineserver -p 2>/dev/null; then
    trap 'wineserver -k 2>/dev/null || true' EXIT
  fi
  # Start the background services now, detached: started by the first test
  # program instead, they would hold its output pipe open for as long as
  # the server lives, and the test runner would wait on it for ever.
  "$run" cmd /c exit 0 </dev/null >/dev/null 2>&1
  # The tests expect a prefix that behaves like 64-bit Windows. Under Wine a
  # key HKCU\Software\Wow6432Node, left by an earlier run, would hide all of
  # HKCU\Software from 32-bit programs (docs/security.md, "Wine").
  "$run" reg delete 'HKCU\Software\Wow6432Node' /reg:64 /f </dev/null >/dev/null 2>&1 || true
}
