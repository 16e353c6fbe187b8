#!/usr/bin/env bash
# Installs the Debian packages Korvan builds and tests with, when any is missing.
set -euo pipefail
pkgs=(build-essential cmake ninja-build g++ lld pkg-config googletest libgtest-dev libgmock-dev libbenchmark-dev
      qt6-base-dev qt6-serialport-dev qt6-multimedia-dev qt6-svg-dev libgl-dev
      fonts-thai-tlwg xvfb xauth poppler-utils imagemagick xdotool clang-14 libclang-rt-14-dev
      nlohmann-json3-dev libsqlite3-dev python3-dbfread espeak-ng locales
      postgresql-15 libpq-dev)
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  sudo_cmd=""
  [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo_cmd apt-get update -q || true
  $sudo_cmd apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
