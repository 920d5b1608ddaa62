#!/usr/bin/env bash
# Makes sure the speech model ggml-base.en.bin is in the per-user model folder
# (outside the build, so `make clean` keeps it): downloads it once over https
# from where whisper.cpp's own download script gets it and keeps it only when
# its SHA-1 is the one whisper.cpp publishes. On any failure it prints one
# line (what, URL, checksum, target) and exits 1, keeping nothing half-written;
# nothing else is printed until the first bytes arrive.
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

# The address without its user info, which may hold a password.
rest=${URL#*://}
authority=${rest%%[/?#]*}
SHOWN=$URL
case "$authority" in *@*) SHOWN="${URL%%://*}://***@${authority##*@}${rest:${#authority}}" ;; esac

fail() { # reason
  echo "fetch-model: $1: $NAME from $SHOWN (SHA-1 $SHA1) was not saved to $TARGET" >&2
  exit 1
}

# A model the app would take first is enough.
first=${OSTREL_RESOURCE_DIR:-${1:-}}
if [ -n "$first" ] && [ -f "$first/resources/models/$NAME" ]; then exit 0; fi
if [ -e "$TARGET" ] || [ -L "$TARGET" ]; then
  [ -f "$TARGET" ] || fail "the target exists and is not a regular file"
  [ -r "$TARGET" ] || fail "the target exists and cannot be read"
  exit 0
fi

[ "$SHOWN" = "$URL" ] || fail "addresses with user info (name@host) are not accepted"
case "$URL" in
  https://*) proto='=https' ;;
  http://*)
    [[ $authority =~ ^(127\.0\.0\.1|localhost|\[::1\])(:[0-9]+)?$ ]] ||
      fail "only https addresses are accepted (plain http only on loopback)"
    proto='=http'
    ;;
  *) fail "only https addresses are accepted (plain http only on loopback)" ;;
esac
for limit in "$STALL_SECONDS" "$MAX_BYTES"; do
  [[ $limit =~ ^[1-9][0-9]{0,11}$ ]] || fail "a download limit is not a positive whole number ($limit)"
done

mkdir -p "$DIR" 2>/dev/null || fail "the model folder cannot be created"
part=$(mktemp "$DIR/.$NAME.part-XXXXXX" 2>/dev/null) || fail "the model folder is not writable"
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
[ -n "$too_large" ] && fail "the download is larger than $max_shown, so it was stopped"
if [ "$status" -ne 0 ]; then
  case "$status" in
    63) fail "the download is larger than $max_shown, so it was not started" ;;
    28)
      if ((SECONDS - started >= MAX_MINUTES * 60)); then
        fail "the download took longer than $MAX_MINUTES minutes, so it was stopped ($why)"
      elif [[ ${connected:-0} == *[1-9]* ]]; then
        fail "the download stalled (under 1 KiB/s for $STALL_SECONDS s), so it was stopped"
      else
        fail "the server cannot be reached ($why)"
      fi
      ;;
    6 | 7) fail "the server cannot be reached ($why)" ;;
    18) fail "the download ended early ($why)" ;;
    22) fail "the server refused ($why)" ;;
    23) fail "the download could not be written ($why)" ;;
    *) fail "the download failed ($why)" ;;
  esac
fi

got=$(sha1sum "$part" | cut -d' ' -f1)
[ "$got" = "$SHA1" ] || fail "the downloaded file has SHA-1 $got, not the expected one"
chmod 0644 "$part"
mv -fT "$part" "$TARGET" || fail "the file could not be moved into place"
rm -f -- "$part.why"
trap - EXIT
echo "fetch-model: saved $TARGET"
