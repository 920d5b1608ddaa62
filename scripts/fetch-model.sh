#!/usr/bin/env bash
# Makes sure the speech model ggml-base.en.bin is in the per-user model folder
# (outside the build, so `make clean` keeps it): downloads it once over https
# from where whisper.cpp's own download script gets it and keeps it only when
# its SHA-1 is the one whisper.cpp publishes. On any failure it prints one
# line (what, URL, checksum, target) and exits 1, keeping nothing half-written.
#
#   scripts/fetch-model.sh [app-dir]   (app-dir: the executable's folder, whose
#                                       resources/models/ the app looks in first)
#   OSTREL_MODEL_URL   download from here instead (http only on loopback)
#   OSTREL_MODEL_SHA1  the SHA-1 that file must have (with OSTREL_MODEL_URL)
set -uo pipefail

NAME=ggml-base.en.bin
URL=${OSTREL_MODEL_URL:-https://huggingface.co/ggerganov/whisper.cpp/resolve/main/$NAME}
SHA1=${OSTREL_MODEL_SHA1:-137c40403d78fd54d454da0f9bd998f78703390c}
DIR="${XDG_DATA_HOME:-$HOME/.local/share}/com.palewick.ostrel/models"
TARGET="$DIR/$NAME"

fail() { # reason
  echo "fetch-model: $1: $NAME from $URL (SHA-1 $SHA1) was not saved to $TARGET" >&2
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

case "$URL" in
  https://*) proto='=https' ;;
  http://127.0.0.1[:/]* | http://localhost[:/]* | http://\[::1\][:/]*) proto='=http' ;;
  *) fail "only https addresses are accepted (plain http only on loopback)" ;;
esac

mkdir -p "$DIR" 2>/dev/null || fail "the model folder cannot be created"
part=$(mktemp "$DIR/.$NAME.part-XXXXXX" 2>/dev/null) || fail "the model folder is not writable"
trap 'rm -f "$part"' EXIT

echo "fetch-model: downloading $NAME (about 142 MiB, once) to $DIR"
progress=(--silent)
[ -t 2 ] && progress=(--progress-bar)
# Redirects may only stay on https.
why=$(curl "${progress[@]}" --fail --location --proto "$proto" --proto-redir =https \
  --connect-timeout 20 --retry 2 --output "$part" --write-out '%{errormsg}' "$URL")
status=$?
if [ "$status" -ne 0 ]; then
  case "$status" in
    6 | 7 | 28) fail "the server cannot be reached (${why:-curl error $status})" ;;
    18) fail "the download ended early (${why:-curl error $status})" ;;
    22) fail "the server refused (${why:-curl error $status})" ;;
    23) fail "the download could not be written (${why:-curl error $status})" ;;
    *) fail "the download failed (${why:-curl error $status})" ;;
  esac
fi

got=$(sha1sum "$part" | cut -d' ' -f1)
[ "$got" = "$SHA1" ] || fail "the downloaded file has SHA-1 $got, not the expected one"
chmod 0644 "$part"
mv -fT "$part" "$TARGET" || fail "the file could not be moved into place"
trap - EXIT
echo "fetch-model: saved $TARGET"
