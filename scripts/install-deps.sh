#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the demo need.
# Idempotent: only missing packages are installed.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build ccache pkg-config
  clang libclang-rt-14-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  zlib1g-dev libssl-dev libpng-dev nlohmann-json3-dev
  qt6-base-dev qt6-tools-dev qt6-tools-dev-tools qt6-l10n-tools qt6-multimedia-dev libgl-dev
  qt6-translations-l10n
  xvfb xauth fonts-dejavu-core
  iproute2
)
# Node.js and npm run the third-party S7 peers of the interop tests. Machines
# that already have a Node.js with npm (from any source) keep it.
if ! command -v npm >/dev/null 2>&1; then
  PACKAGES+=(nodejs npm)
fi
# scripts/setup-interop.sh builds the snap7 addon with node-gyp (python3, a
# C++ compiler) against the Node.js headers. Debian's own nodejs keeps them in
# libnode-dev; other Node.js builds bring them along.
PACKAGES+=(python3)
if [ ! -f /usr/include/node/node.h ]; then
  node_bin="$(command -v node || true)"
  if [ -z "$node_bin" ] || dpkg-query -S "$(readlink -f "$node_bin")" 2>/dev/null | grep -q '^nodejs:'; then
    PACKAGES+=(libnode-dev)
  fi
fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
