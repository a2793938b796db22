#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing the show need, when missing;
# with the argument `web` also the web build's npm packages (web/package-lock.json).
# Sourced or run by scripts/run and scripts/test.
set -euo pipefail

BRELLOC_PACKAGES=(
  build-essential cmake pkg-config
  libsdl2-dev libgl-dev libglu1-mesa-dev libgl1-mesa-dri libegl-mesa0 libegl-dev
  libjpeg62-turbo-dev libvorbis-dev libfftw3-dev libgtk-3-dev libx11-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth xdotool x11-utils imagemagick strace
  vorbis-tools sox libfreetype-dev fonts-dejavu-core fonts-comfortaa libpng-dev
  ffmpeg
  libwayland-dev sway grim wtype
  emscripten libstb-dev chromium
)

missing=()
for package in "${BRELLOC_PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing missing packages: ${missing[*]}"
  sudo_cmd=""
  if [ "$(id -u)" -ne 0 ]; then sudo_cmd="sudo"; fi
  $sudo_cmd apt-get update -q
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# The web build's FFT (fft.js) and the browser tests' driver (playwright-core), from npm.
if [ "${1:-}" = web ]; then
  web_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/web"
  if [ ! -f "$web_dir/node_modules/fft.js/package.json" ] ||
    [ ! -f "$web_dir/node_modules/playwright-core/package.json" ]; then
    echo "Installing the web build's npm packages"
    (cd "$web_dir" && npm ci --no-audit --no-fund)
  fi
fi
