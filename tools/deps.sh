#!/bin/sh
# Installs the Debian packages the build and its tests need (xvfb: a window for the tests of a
# session recorded in one and of the boot's pages, libx11-dev: that window read back; clang and
# its sanitizer runtimes: the test build), once; does nothing when all are present.
# Usage: tools/deps.sh [extra packages...]
set -e
PKGS="cmake ninja-build pkg-config g++ libgtest-dev libgmock-dev libsdl2-dev libx11-dev libpng-dev zlib1g-dev libbullet-dev libbenchmark-dev libjpeg-dev lua5.4 flex libfl-dev bison lld xvfb clang libclang-rt-14-dev $*"
missing=""
for p in $PKGS; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing="$missing $p"
  fi
done
[ -z "$missing" ] && exit 0
echo "Installing:$missing"
if [ "$(id -u)" = 0 ]; then SUDO=""; else SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends $missing
