#!/usr/bin/env bash
# Installs every Debian package the build, the browser and the tests need.
# The fonts: DejaVu and Liberation for Latin, Greek, Cyrillic, Arabic and Hebrew,
# Droid Sans Fallback for Chinese, Japanese and Korean, Noto for emoji.
# Idempotent: when everything is present it returns after one dpkg query.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkgconf ccache googletest libgtest-dev libbenchmark-dev
  libgtk-4-dev libx11-dev libxtst-dev libglib2.0-dev libpango1.0-dev libcairo2-dev libgdk-pixbuf-2.0-dev libepoxy-dev
  libcurl4-openssl-dev libpsl-dev libsqlite3-dev libseccomp-dev libpoppler-glib-dev libavif-dev
  librsvg2-dev libfontconfig-dev libfreetype-dev libuchardet-dev linux-libc-dev
  libmozjs-102-dev libgumbo-dev libicu-dev libpng-dev libjpeg62-turbo-dev libgif-dev libwebp-dev libisal-dev
  adwaita-icon-theme xvfb xauth xdotool fonts-dejavu-core fonts-liberation2 fonts-noto-color-emoji fonts-droid-fallback openssl python3 nlohmann-json3-dev libpcre2-dev
  libzstd-dev
  glslang-dev libegl-dev libegl-mesa0 libgl1-mesa-dri
  clang libclang-rt-14-dev
  gdb
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null | grep -q '^installed$' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -q
$sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
