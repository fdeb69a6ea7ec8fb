#!/usr/bin/env bash
# Installs every Debian package the project needs. This file is the one list of dependencies.
# Idempotent: packages already present are skipped, and apt-get update runs once, only when
# something is missing.
set -euo pipefail

PACKAGES=(
  # build tools; the formatter the format check accepts (scripts/check-format.sh)
  build-essential cmake ninja-build pkg-config clang-format-14
  # the fuzzers (tests/fuzz): clang and its libFuzzer and sanitizer runtimes
  clang-14 clang libclang-rt-14-dev
  # the programs' allocator (not in the sanitizer builds)
  libjemalloc-dev
  # tests
  googletest libgtest-dev libgmock-dev sqlite3
  # the reading side
  libsqlite3-dev libplist-dev zlib1g-dev libdeflate-dev
  # the desktop side: widgets, pictures (SVG), network, sound and video
  qt6-base-dev qt6-svg-dev qt6-multimedia-dev qt6-image-formats-plugins
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-bad gstreamer1.0-libav
  # the tests' plugin registry, scanned once before they run (gst-inspect-1.0)
  gstreamer1.0-tools
  # fonts for the three editions (Latin, simplified and traditional Chinese)
  fonts-dejavu-core fonts-noto-cjk
  # pictures of today's phones (HEIC), MP3 and AMR voice
  libheif-dev libheif-examples libmp3lame-dev libopencore-amrnb-dev
  # the online services: cipher and JSON
  libssl-dev libjsoncpp-dev
  # windows rendered on a real X server (gallery, end-to-end runs)
  xvfb xauth
  # test sound and video made in the test run
  espeak-ng sox libsox-fmt-all ffmpeg
  # the device link
  libimobiledevice-dev libimobiledevice-utils libusbmuxd-dev
)

# The SILK voice codec runs in node; its module comes from the npm registry (npm ci, pinned by
# src/media/voice_codec/package-lock.json, run by the build). A node or npm already on the
# machine is used as it is.
if ! command -v node >/dev/null 2>&1 && ! command -v nodejs >/dev/null 2>&1; then PACKAGES+=(nodejs); fi
if ! command -v npm >/dev/null 2>&1; then PACKAGES+=(npm); fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "installing: ${missing[*]}"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
