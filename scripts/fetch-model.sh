#!/usr/bin/env bash
# Makes sure the speech model ggml-base.en.bin is in the per-user model folder
# (outside the build, so `make clean` keeps it): downloads it once over https
# from where whisper.cpp's own download script gets it and keeps it only when
# its SHA-1 is the one whisper.cpp publishes. On any failure it prints one
# short line (what happened, and what to do: run it again, or copy the model
# into the folder it names) and exits 1, keeping nothing half-written; nothing
# else is printed until the first bytes arrive.
#
#   scripts/fetch-model.sh [app-dir]   (app-dir: the executable's folder, whose
#                                       resources/models/ the app looks in first)
#   OSTREL_MODEL_URL   download from here instead (http only on loopback; no user info)
#   OSTREL_MODEL_SHA1  the SHA-1 that file must have (with OSTREL_MODEL_URL)
#   OSTREL_MODEL_STALL_SECONDS  give up after this long under 1 KiB/s (default 30)
#   OSTREL_MODEL_MAX_BYTES      give up on a file larger than this (default 512 MiB)
set -uo pipefail

NAME=ggml-base.en.bin
URL=${OSTREL_MODEL_URL:-https://huggingface.co/ggerganov/whisper.cpp/resolve/main/$NAME}
SHA1=${OSTREL_MODEL_SHA1:-137c40403d78fd54d454da0f9bd998f78703390c}
DIR="${XDG_DATA_HOME:-$HOME/.local/share}/com.palewick.ostrel/models"
TARGET="$DIR/$NAME"
STALL_SECONDS=${OSTREL_MODEL_STALL_SECONDS:-30}
MAX_BYTES=${OSTREL_MODEL_MAX_BYTES:-536870912}
MAX_MINUTES=60

rest=${URL#*://}
authority=${rest%%[/?#]*}

# What to do after a failure: the way to a model without this download.
COPY="copy $NAME to $DIR"
AGAIN_ONLINE="run scripts/fetch-model.sh again when online, or $COPY"
AGAIN="run scripts/fetch-model.sh again, or $COPY"

fail() { # what happened, what to do
  echo "fetch-model: $1, not saved: ${2:-$COPY}" >&2
  exit 1
}

# A model the app would take first is enough.
first=${OSTREL_RESOURCE_DIR:-${1:-}}
if [ -n "$first" ] && [ -f "$first/resources/models/$NAME" ]; then exit 0; fi
if [ -e "$TARGET" ] || [ -L "$TARGET" ]; then
  [ -f "$TARGET" ] || fail "$NAME in $DIR is not a file" "remove it, then run the script again"
  [ -r "$TARGET" ] || fail "$NAME in $DIR cannot be read" "make it readable, or remove it"
  exit 0
fi

# User info may hold a password, and may hide the host it goes to.
case "$authority" in *@*) fail "OSTREL_MODEL_URL has user info (name@host)" "drop it, or $COPY" ;; esac
case "$URL" in
  https://*) proto='=https' ;;
  http://*)
    [[ $authority =~ ^(127\.0\.0\.1|localhost|\[::1\])(:[0-9]+)?$ ]] ||
      fail "OSTREL_MODEL_URL is not https" "give an https address, or $COPY"
    proto='=http'
    ;;
  *) fail "OSTREL_MODEL_URL is not https" "give an https address, or $COPY" ;;
esac
for limit in "$STALL_SECONDS" "$MAX_BYTES"; do
  [[ $limit =~ ^[1-9][0-9]{0,11}$ ]] || fail "a download limit is not a positive whole number ($limit)" "$AGAIN"
done

mkdir -p "$DIR" 2>/dev/null || fail "$DIR cannot be made" "check the folders above it, then run the script again"
part=$(mktemp "$DIR/.$NAME.part-XXXXXX" 2>/dev/null) || fail "$DIR is not writable" "make it writable, then run the script again"
pid=
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null
  rm -f -- "$part" "$part.why"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

if ((MAX_BYTES % 1048576 == 0)); then max_shown="$((MAX_BYTES / 1048576)) MiB"; else max_shown="$MAX_BYTES bytes"; fi

# curl stays silent (its own error lines and bar would come before the one
# line that says what happened) and does not retry (a retry starts a stalled
# download over, and calls a failed name lookup a timeout); this loop says
# when bytes arrive, counts them on a terminal, and stops a file that grows
# past the limit even when the server never said how large it is. Redirects
# may only stay on https.
started=$SECONDS
curl --silent --fail --location --proto "$proto" --proto-redir =https \
  --connect-timeout 20 --speed-limit 1024 --speed-time "$STALL_SECONDS" --max-time $((MAX_MINUTES * 60)) \
  --max-filesize "$MAX_BYTES" --output "$part" --write-out '%{time_connect} %{errormsg}' "$URL" \
  >"$part.why" 2>/dev/null &
pid=$!
announced=
progress_shown=
too_large=
while :; do
  running=
  kill -0 "$pid" 2>/dev/null && running=1
  size=$(stat -c %s -- "$part" 2>/dev/null || echo 0)
  if ((size > 0)) && [ -z "$announced" ]; then
    echo "fetch-model: downloading $NAME (about 142 MiB, once) to $DIR"
    announced=1
  fi
  if ((size > MAX_BYTES)); then
    too_large=1
    break
  fi
  if ((size > 0)) && [ -t 2 ]; then
    printf '\rfetch-model: %d MiB received' $((size / 1048576)) >&2
    progress_shown=1
  fi
  [ -n "$running" ] || break
  sleep 0.2
done
[ -n "$too_large" ] && kill "$pid" 2>/dev/null
wait "$pid"
status=$?
pid=
[ -n "$progress_shown" ] && echo >&2

read -r connected why <"$part.why" 2>/dev/null
why=${why:-curl error $status}
[ -n "$too_large" ] && fail "download over $max_shown, stopped"
if [ "$status" -ne 0 ]; then
  case "$status" in
    63) fail "download over $max_shown, not started" ;;
    28)
      if ((SECONDS - started >= MAX_MINUTES * 60)); then
        fail "download too slow" "$AGAIN"
      elif [[ ${connected:-0} == *[1-9]* ]]; then
        fail "download stalled" "$AGAIN"
      else
        fail "offline" "$AGAIN_ONLINE"
      fi
      ;;
    6 | 7) fail "offline" "$AGAIN_ONLINE" ;;
    18) fail "download cut short" "$AGAIN" ;;
    22) fail "server refused it ($why)" ;;
    23) fail "$DIR is not writable ($why)" "make it writable, then run the script again" ;;
    *) fail "download failed ($why)" "$AGAIN" ;;
  esac
fi

got=$(sha1sum "$part" | cut -d' ' -f1)
[ "$got" = "$SHA1" ] || fail "wrong checksum" "$AGAIN"
chmod 0644 "$part"
mv -fT "$part" "$TARGET" || fail "the model could not be moved into $DIR" "check it, then run the script again"
rm -f -- "$part.why"
trap - EXIT
echo "fetch-model: saved $TARGET"
