#!/usr/bin/env bash
# Installs every Debian package that the build, the tests and the fuzz targets need.
# Idempotent and quiet when everything is already there. Run as root.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git ccache
  g++-12 clang-16 libclang-rt-16-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libasound2-dev libsqlite3-dev libcurl4-openssl-dev libssl-dev openssl
  libxml2-dev zlib1g-dev libpng-dev libjpeg62-turbo-dev libgif-dev
  libfreetype-dev libfontconfig-dev fonts-wqy-microhei fonts-dejavu-core
  libfmt-dev nlohmann-json3-dev libcpp-httplib-dev curl
  liblitehtml-dev libgumbo-dev
  tzdata locales
  libsdl2-dev
  xvfb x11-apps xdotool
  python3
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
