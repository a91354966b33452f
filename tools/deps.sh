#!/usr/bin/env bash
# Installs everything the project needs on Debian 12 (run as root).
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive
pkgs=(cmake ninja-build g++ clang libclang-rt-14-dev ccache pkg-config libqhull-dev
      libgtest-dev libgmock-dev libbenchmark-dev
      zlib1g-dev libeigen3-dev libtiff-dev libjpeg-dev liblcms2-dev liblcms2-utils
      locales lld icc-profiles-free colord-data argyll-ref libgs-common
      libplist-dev edid-decode python3
      libxml2-utils libtiff-tools python3-tifffile python3-pil python3-numpy python3-scipy
      libboost-dev libssl-dev libpng-dev libavahi-client-dev nlohmann-json3-dev
      python3-websockets pngcheck avahi-daemon avahi-utils dbus-daemon iproute2 util-linux
      colord libglib2.0-dev libx11-dev xvfb
      chromium chromium-driver python3-selenium)
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
# The non-free ICC profile collection, where the apt sources offer it: the real-profile
# tests read whatever of it is installed.
if ! dpkg-query -W -f='${Status}' icc-profiles 2>/dev/null | grep -q 'install ok installed' &&
   apt-cache policy icc-profiles 2>/dev/null | grep -q 'Candidate: [0-9]'; then
  apt-get install -y -qq --no-install-recommends icc-profiles >/dev/null || true
fi
# A decimal-comma locale, so tests can prove that text formats ignore the host locale.
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf8$'; then
  sed -i 's/^# *de_DE.UTF-8 UTF-8/de_DE.UTF-8 UTF-8/' /etc/locale.gen
  locale-gen >/dev/null
fi
