#!/usr/bin/env bash
# Installs the Debian packages that building and testing Druvina need.
# Works as root, or as a user with sudo. Does nothing when everything is there.
# Usage: scripts/installer-dependances.sh [windows|linux]
#   windows  also what the Windows cross build and its tests under Wine need:
#            mingw-w64 (posix threads), its zlib, dpkg-dev for the codecs'
#            source packages, Wine, zip
#   linux    also what the Linux release build and its checks need: debootstrap
#            for the Debian 11 root, lintian for the .deb, binutils to read the
#            modules' symbol versions
set -euo pipefail

paquets=(
    build-essential cmake ninja-build pkg-config ccache
    juce-modules-source juce-tools
    libgtest-dev googletest libbenchmark-dev
    libx11-dev libxcomposite-dev libxtst-dev libpng-dev libjpeg-dev libfreetype-dev
    xvfb xauth fonts-dejavu-core fonts-liberation
    clang libclang-rt-14-dev clang-format
    lilv-utils lv2-dev sordi jalv jackd2 ardour
    swh-lv2 strace sox
)
if [ "${1:-}" = "windows" ]; then
    paquets+=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix libz-mingw-w64-dev dpkg-dev wine64 zip)
elif [ "${1:-}" = "linux" ]; then
    paquets+=(debootstrap debian-archive-keyring lintian binutils dpkg-dev)
fi

manquants=()
for p in "${paquets[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || manquants+=("$p")
done
[ ${#manquants[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
    sudo=()
elif command -v sudo >/dev/null 2>&1; then
    sudo=(sudo)
else
    echo "Missing packages (${manquants[*]}) and no sudo: install them as root." >&2
    exit 1
fi

echo "Installing: ${manquants[*]}"
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${manquants[@]}"
