#!/usr/bin/env bash
# `npm ci` in the given directory (default: the project root) that needs no
# npm user configuration. The SQLite addon the interface tests use has no
# prebuilt binary for every Node release, so node-gyp builds it; point it at
# the running node's own headers instead of a download from nodejs.org.
set -euo pipefail
dir=${1:-"$(dirname "$0")/.."}
cd "$dir"

node_prefix=$(node -p 'require("path").resolve(process.execPath, "..", "..")')
if [ -f "$node_prefix/include/node/node.h" ] && [ -f "$node_prefix/include/node/common.gypi" ]; then
  export npm_config_nodedir="$node_prefix"
else
  echo "npm-ci: no Node.js headers beside $(node -p process.execPath) (looked in $node_prefix/include/node);" >&2
  echo "npm-ci: node-gyp will try to download them for $(node --version). If that fails, install the headers" >&2
  echo "npm-ci: of your Node.js (Debian: the nodejs package's -dev headers; nodejs.org builds ship them)." >&2
fi

if ! npm ci --no-audit --no-fund; then
  echo "npm-ci: 'npm ci' failed. If the log above shows node-gyp failing for better-sqlite3, the Node.js" >&2
  echo "npm-ci: headers were missing or a C++ compiler, make or python3 is not installed." >&2
  exit 1
fi
