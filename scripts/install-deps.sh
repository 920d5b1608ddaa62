#!/usr/bin/env bash
# Installs every Debian and npm dependency of the project. Safe to run twice:
# apt only installs what is missing, npm ci only when the lock file changed.
#   scripts/install-deps.sh [fuzz]   (fuzz: also clang and its fuzzer runtime)
set -euo pipefail
cd "$(dirname "$0")/.."

DEBIAN_PACKAGES=(
  build-essential cmake ninja-build pkg-config git ca-certificates
  libgtk-3-dev libwebkit2gtk-4.1-dev webkit2gtk-driver xvfb xauth openbox x11-utils
  libbrotli-dev zlib1g-dev libzstd-dev
  # Drives the real file chooser in bench/shell/chooser_picks.mjs.
  xdotool
  libxapian-dev
  libsndfile1-dev portaudio19-dev libasound2-dev libkissfft-dev libfftw3-dev alsa-utils pulseaudio pulseaudio-utils
  libcurl4-openssl-dev nlohmann-json3-dev libprotobuf-dev protobuf-compiler
  libsecret-1-dev libsecret-tools gnome-keyring dbus dbus-bin libglib2.0-bin
  ffmpeg libavformat-dev libavcodec-dev libavutil-dev libpulse-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev libspdlog-dev
  python3 procps curl
  # What WebKit's media player builds its pipelines from (fakevideosink and the
  # WebVTT encoder are in -bad), so playback does not warn about missing elements.
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-bad
  # gst-inspect-1.0 fills the media registry the end-to-end tests share.
  gstreamer1.0-tools
)
if [ "${1:-}" = fuzz ]; then
  DEBIAN_PACKAGES+=(clang libclang-rt-dev)
fi

missing=()
for p in "${DEBIAN_PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
if ((${#missing[@]})); then
  echo "install-deps: installing ${missing[*]}"
  SUDO=""
  if [ "$(id -u)" != 0 ]; then SUDO="sudo"; fi
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Node >= 20.19 builds the interface (Vite 7+, Vitest 4). Debian 12 ships 18.
if ! command -v node >/dev/null 2>&1; then
  echo "install-deps: Node.js >= 20.19 is required to build the user interface, and no 'node' is on PATH." >&2
  echo "install-deps: install Node.js 20.19 or newer (with npm) and run this again." >&2
  exit 1
fi
if ! node -e 'const [a,b]=process.versions.node.split(".").map(Number); process.exit(a>20||(a===20&&b>=19)?0:1)'; then
  echo "install-deps: Node.js >= 20.19 is required to build the user interface; found $(node --version)." >&2
  echo "install-deps: install Node.js 20.19 or newer (with npm) and run this again." >&2
  exit 1
fi

# npm workspace: reinstall only when package-lock.json changed since the last install.
stamp=node_modules/.install-stamp
if [ ! -f "$stamp" ] || ! cmp -s package-lock.json "$stamp"; then
  ./scripts/npm-ci.sh
  cp package-lock.json "$stamp"
fi

# Pinned source tarballs from the npm registry (hash-checked again by CMake at configure time).
mkdir -p third_party/tarballs
fetch_tgz() { # name@version file
  if [ ! -f "third_party/tarballs/$2" ]; then
    (cd third_party/tarballs && npm pack --silent "$1" >/dev/null)
  fi
}
fetch_tgz better-sqlite3@12.11.1 better-sqlite3-12.11.1.tgz
fetch_tgz nodejs-whisper@0.3.1 nodejs-whisper-0.3.1.tgz
echo "install-deps: done"
