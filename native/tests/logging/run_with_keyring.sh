#!/bin/sh
# Runs the given test command inside a private session bus with an unlocked
# gnome-keyring, in throwaway HOME and runtime directories.
set -eu
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/home" "$tmp/run"
chmod 700 "$tmp/run"
export HOME="$tmp/home" XDG_RUNTIME_DIR="$tmp/run" XDG_DATA_HOME="$tmp/home/.local/share"
exec dbus-run-session -- sh -c 'printf pw | gnome-keyring-daemon --unlock --components=secrets >/dev/null && OSTREL_TEST_KEYRING=1 exec "$@"' sh "$@"
