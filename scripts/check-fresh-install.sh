#!/usr/bin/env bash
# What a new user meets: the npm install in a fresh account (no npm user
# configuration, empty HOME and caches), on a copy of the manifests, and the
# SQLite addon loading afterwards.
set -euo pipefail
cd "$(dirname "$0")/.."
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/home" "$tmp/repo"
cp package.json package-lock.json "$tmp/repo/"
for manifest in packages/*/package.json apps/*/package.json; do
  mkdir -p "$tmp/repo/$(dirname "$manifest")"
  cp "$manifest" "$tmp/repo/$manifest"
done
cp scripts/npm-ci.sh "$tmp/npm-ci.sh"
env -i PATH="$PATH" HOME="$tmp/home" LANG=C.UTF-8 NPM_CONFIG_USERCONFIG=/dev/null \
  ${HTTPS_PROXY:+HTTPS_PROXY="$HTTPS_PROXY"} ${HTTP_PROXY:+HTTP_PROXY="$HTTP_PROXY"} \
  ${https_proxy:+https_proxy="$https_proxy"} ${http_proxy:+http_proxy="$http_proxy"} \
  "$tmp/npm-ci.sh" "$tmp/repo"
(cd "$tmp/repo" && node -e 'const D = require("better-sqlite3"); new D(":memory:").prepare("select 1").get();')
echo "check-fresh-install: npm ci passes for a new user"
