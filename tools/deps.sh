#!/usr/bin/env bash
# Installs the Debian 12 packages the project needs (run as root).
#   bash tools/deps.sh main   only what the main job builds and runs (tools/main.sh):
#                             the compiler, CMake and the libraries the tree
#                             configures with the tests off; apt shows its progress
#   bash tools/deps.sh        everything the tests need besides (tools/test.sh)
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive
mode=${1:-all}
case "$mode" in
  main|all) ;;
  *) echo "usage: bash tools/deps.sh [main]" >&2; exit 64 ;;
esac

# The main job: a Release build of the calibrator's command line with the
# default compiler. Configuring the tree reaches every library's find call
# (engine, platform layers, frameworks, calibrator, review agent); the
# displays' maker names come from hwdata's pnp.ids (as colord names devices).
main_pkgs=(cmake ninja-build g++ pkg-config
           zlib1g-dev libeigen3-dev libtiff-dev libpng-dev libjpeg-dev
           libplist-dev libexpat1-dev libglib2.0-dev libcolord-dev libx11-dev
           libboost-dev libssl-dev libavahi-client-dev nlohmann-json3-dev
           hwdata)
# The test command besides: clang with its sanitizer runtimes, the test and
# benchmark libraries, the peers the tests use as oracles and to make
# fixtures, and the daemons, servers and browser some tests run privately.
test_pkgs=(clang libclang-rt-14-dev ccache lld libqhull-dev
           libgtest-dev libgmock-dev libbenchmark-dev
           liblcms2-dev liblcms2-utils
           locales icc-profiles-free colord-data argyll-ref libgs-common
           edid-decode python3
           libxml2-utils libtiff-tools python3-tifffile python3-pil python3-numpy python3-scipy
           python3-websockets pngcheck avahi-daemon avahi-utils dbus-daemon iproute2 util-linux
           colord xdg-user-dirs xvfb
           chromium chromium-driver python3-selenium)

pkgs=("${main_pkgs[@]}")
if [ "$mode" = all ]; then pkgs+=("${test_pkgs[@]}"); fi
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$mode" = main ]; then
    echo "Installing: ${missing[*]}"
    apt-get update
    apt-get install -y --no-install-recommends "${missing[@]}"
  else
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
  fi
fi
if [ "$mode" = main ]; then exit 0; fi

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
