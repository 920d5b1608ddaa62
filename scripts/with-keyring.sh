#!/bin/sh
# Runs a command with a private session bus and an unlocked gnome-keyring in a
# throwaway HOME, so credential tests never touch (or prompt for) a real keyring.
#   with-keyring.sh [--without-default] <command> [args...]
# --without-default: the keyring daemon runs with no keyring at all (no default
# collection), and its prompt to make one cannot open, as on a session where
# nobody can answer it.
set -eu
unlock=1
if [ "${1:-}" = --without-default ]; then
  unlock=
  shift
fi
if [ $# -eq 0 ]; then
  echo "usage: $0 [--without-default] <command> [args...]" >&2
  exit 2
fi
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/home" "$tmp/runtime"
chmod 700 "$tmp/runtime"
export HOME="$tmp/home" XDG_RUNTIME_DIR="$tmp/runtime" XDG_DATA_HOME="$tmp/home/.local/share"
unset GNOME_KEYRING_CONTROL
if [ -z "$unlock" ]; then
  # The prompter is started by the bus with the bus's environment: without a
  # display it fails at once instead of waiting for an answer.
  unset DISPLAY WAYLAND_DISPLAY
  exec dbus-run-session -- sh -c 'gnome-keyring-daemon --start --components=secrets >/dev/null 2>&1 && exec "$@"' sh "$@"
fi
exec dbus-run-session -- sh -c 'printf pw | gnome-keyring-daemon --unlock --components=secrets >/dev/null && exec "$@"' sh "$@"
