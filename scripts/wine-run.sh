#!/usr/bin/env bash
# Runs a Windows program under Wine in the project's private prefix.
# The prefix lives in the build tree and is created once, always 64-bit (as
# 64-bit Windows): 64-bit programs run there natively, 32-bit ones under WoW64.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
export WINEPREFIX=${WINEPREFIX:-$here/../build/wineprefix}
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$WINEPREFIX"
  WINEARCH=win64 wineboot -i >/dev/null 2>&1
  wineserver -w
fi
# A program that crashes must end, never wait for somebody: Wine's debugger
# starts unattended (in both registry views), prints its backtrace and
# shows no crash dialog. Set once per prefix.
unattended="$WINEPREFIX/.unattended-crashes"
if [ ! -f "$unattended" ]; then
  aedebug='HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug'
  # A view a 32-bit-only prefix lacks is no reason not to run the program.
  for view in 32 64; do
    wine reg add "$aedebug" /v Auto /t REG_SZ /d 1 /f /reg:$view >/dev/null 2>&1 || true
    wine reg add "$aedebug" /v Debugger /t REG_SZ /d 'winedbg --auto %ld %ld' /f /reg:$view \
      >/dev/null 2>&1 || true
  done
  wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f \
    >/dev/null 2>&1 || true
  touch "$unattended"
fi
exec wine "$@"
