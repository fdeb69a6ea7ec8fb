#!/usr/bin/env bash
# Installs every Debian package the project needs. This file is the one list of dependencies.
# Idempotent: packages already present are skipped, and apt-get update runs once, only when
# something is missing.
set -euo pipefail

PACKAGES=(
  # build tools
  build-essential cmake ninja-build pkg-config
  # tests
  googletest libgtest-dev libgmock-dev sqlite3
  # the reading side
  libsqlite3-dev libplist-dev zlib1g-dev
  # the desktop side
  qt6-base-dev
  # the device link
  libimobiledevice-dev libimobiledevice-utils libusbmuxd-dev
)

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
