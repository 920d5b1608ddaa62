#!/bin/sh
# A private PulseAudio for tests and benchmarks, with no sound card and no
# session: system audio is the default sink "speakers", the microphone is the
# source "mic", which hears whatever plays into the sink "micsink".
#
#   private-pulse.sh DIR
#
# Runs in the foreground (the caller's child is the daemon itself: stop it by
# its pid; it also ends when the caller does). Clients reach it at
# unix:DIR/run/pulse/native; the daemon accepts connections once every device
# exists.
set -eu
dir=$1
mkdir -p "$dir/run" "$dir/home"
chmod 700 "$dir/run"
export HOME="$dir/home" XDG_RUNTIME_DIR="$dir/run" XDG_CONFIG_HOME="$dir/home/.config" XDG_STATE_HOME="$dir/home/.state"
unset PULSE_SERVER
# No session bus: the daemon would only warn and retry.
export DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent
exec setpriv --pdeathsig TERM -- pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no --system=no --disallow-exit \
  --log-level=error -F "$(dirname "$0")/private-pulse.pa"
