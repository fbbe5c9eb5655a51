#!/usr/bin/env bash
# Runs one test program on a D-Bus of its own, so the stand-in services it
# registers, the keyring it locks and the items it writes touch no other test.
#   --keyring  also start and unlock a fresh gnome-keyring on that bus
#   --system   let the same bus serve as the system bus (for a stand-in logind)
# Usage: private-bus.sh [--keyring] [--system] program [arguments...]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
keyring=0
system=0
while [[ $# -gt 0 && $1 == --* ]]; do
  case $1 in
    --keyring) keyring=1 ;;
    --system) system=1 ;;
    *) echo "private-bus.sh: unknown option $1" >&2; exit 2 ;;
  esac
  shift
done

sandbox=$(mktemp -d -t vorsk-bus.XXXXXX)
trap 'rm -rf "$sandbox"' EXIT
mkdir -p "$sandbox/home" "$sandbox/data" "$sandbox/config" "$sandbox/cache" "$sandbox/runtime"
chmod 700 "$sandbox/runtime"
export HOME="$sandbox/home" XDG_DATA_HOME="$sandbox/data" XDG_CONFIG_HOME="$sandbox/config"
export XDG_CACHE_HOME="$sandbox/cache" XDG_RUNTIME_DIR="$sandbox/runtime"
# A keyring daemon of an enclosing run must not be found and reused.
unset GNOME_KEYRING_CONTROL DBUS_SYSTEM_BUS_ADDRESS
export VORSK_BUS_KEYRING=$keyring VORSK_BUS_SYSTEM=$system

dbus-run-session --config-file="$here/session.conf" -- bash -c '
  set -euo pipefail
  if [ "$VORSK_BUS_SYSTEM" = 1 ]; then export DBUS_SYSTEM_BUS_ADDRESS="$DBUS_SESSION_BUS_ADDRESS"; fi
  if [ "$VORSK_BUS_KEYRING" = 1 ]; then
    eval "$(printf %s vorsk-test | gnome-keyring-daemon --unlock --components=secrets)"
    # The daemon forks; wait until it owns the Secret Service name (this bus starts
    # nothing by activation, so an early call would find no service at all).
    for _ in $(seq 1 200); do
      if dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
           org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q "boolean true"; then
        break
      fi
      sleep 0.05
    done
  fi
  exec "$@"
' private-bus "$@"
