# Sourced by scripts that run many Windows programs in a row: uses the build
# tree's prefix (created once) and keeps one wineserver alive until the
# sourcing script exits, so Wine's start-up is paid once.
#   wine_session BUILD_DIR
wine_session() {
  export WINEPREFIX="$1/wineprefix" WINEDEBUG=-all
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    "$(dirname "${BASH_SOURCE[0]}")/wine-run.sh" cmd /c exit 0 >/dev/null 2>&1
  fi
  # Fails harmlessly when a server already runs for this prefix.
  if wineserver -p 2>/dev/null; then
    trap 'wineserver -k 2>/dev/null || true' EXIT
  fi
}
