#!/usr/bin/env bash
# Cross-builds Druvina for Windows x64 with mingw-w64 in its own tree,
# build-windows/ (the Linux tree build/ is not touched): the VST3 bundle and
# druvina-host.exe by default, or the ninja targets given.
#
# Debian's JUCE has its bundled image codecs stripped. zlib for mingw comes from
# libz-mingw-w64-dev; libjpeg-turbo and libpng are built here once from Debian's
# source packages (fetched through a private sources list and lists directory:
# the machine's apt configuration is left as it is) and kept in the cache
# outside the checkout, so clean clones reuse them:
#   ${DRUVINA_CACHE_MINGW:-~/.cache/druvina-mingw}/prefixe
# Usage: scripts/construire-windows.sh [ninja targets…]
set -euo pipefail
racine="$(cd "$(dirname "$0")/.." && pwd)"
cd "$racine"
bash "$racine/scripts/installer-dependances.sh" windows

cache="${DRUVINA_CACHE_MINGW:-${XDG_CACHE_HOME:-$HOME/.cache}/druvina-mingw}"
prefixe="$cache/prefixe"
chaine="$racine/cmake/mingw-w64-x86_64.cmake"
paquets_sources=(libjpeg-turbo libpng1.6)

lanceur=()
if command -v ccache >/dev/null 2>&1; then
    lanceur=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
    export CCACHE_BASEDIR="$racine"
fi

# The two libraries, static, built with the same toolchain file as the plug-in.
construire_codecs() {
    local apt="$cache/apt" sources="$cache/sources" arbres="$cache/arbres"
    rm -rf "$prefixe" "$sources" "$arbres"
    mkdir -p "$apt/listes/partial" "$apt/archives/partial" "$sources" "$arbres"

    local suite miroir
    suite="$(. /etc/os-release && echo "${VERSION_CODENAME:-bookworm}")"
    miroir="${DRUVINA_MIROIR_DEBIAN:-http://deb.debian.org/debian}"
    echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $miroir $suite main" > "$apt/sources.list"
    local options=(-q -o Dir::Etc::SourceList="$apt/sources.list" -o Dir::Etc::SourceParts=/dev/null
                   -o Dir::State::Lists="$apt/listes" -o Dir::Cache="$apt" -o Dir::Cache::Archives="$apt/archives"
                   -o APT::Sandbox::User="$(id -un)")
    apt-get "${options[@]}" update
    (cd "$sources" && apt-get "${options[@]}" source --only-source "${paquets_sources[@]}")

    local jpeg png
    jpeg="$(find "$sources" -maxdepth 1 -type d -name 'libjpeg-turbo-*' | head -n1)"
    png="$(find "$sources" -maxdepth 1 -type d -name 'libpng1.6-*' | head -n1)"
    [ -n "$jpeg" ] && [ -n "$png" ] || { echo "the Debian sources of ${paquets_sources[*]} were not found" >&2; exit 1; }

    local commun=(-G Ninja -DCMAKE_TOOLCHAIN_FILE="$chaine" -DCMAKE_BUILD_TYPE=Release
                  -DCMAKE_INSTALL_PREFIX="$prefixe" "${lanceur[@]}")
    # No SIMD without nasm: the decoder only reads the editor's background once.
    cmake -S "$jpeg" -B "$arbres/jpeg" "${commun[@]}" -DENABLE_SHARED=OFF -DENABLE_STATIC=ON \
        -DWITH_SIMD="$(command -v nasm >/dev/null && echo ON || echo OFF)" -DWITH_TURBOJPEG=OFF >/dev/null
    cmake --build "$arbres/jpeg" -j"$(nproc)" --target install >/dev/null
    cmake -S "$png" -B "$arbres/png" "${commun[@]}" -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF \
        -DPNG_EXECUTABLES=OFF >/dev/null
    cmake --build "$arbres/png" -j"$(nproc)" --target install >/dev/null

    # JUCE includes jpeglib.h inside a namespace of its own after windows.h; the
    # guard that skips the typedef once rpcndr.h is read would leave that
    # namespace without "boolean". The type is the same unsigned char either way.
    sed -i 's|^#ifndef __RPCNDR_H__.*|#if 1 /* always: JUCE reads this inside a namespace */|' "$prefixe/include/jconfig.h"
    grep -q 'typedef unsigned char boolean' "$prefixe/include/jconfig.h"
    # JUCE defines JPEG_INTERNALS, which reaches for the internal header.
    cp "$jpeg/jpegint.h" "$prefixe/include/"

    rm -rf "$arbres" "$sources"
    touch "$prefixe/.complet"
}

if [ ! -e "$prefixe/.complet" ]; then
    echo "Building libjpeg-turbo and libpng for mingw-w64 into $prefixe"
    construire_codecs
fi

juce_dir="$(ls -d /usr/lib/*/cmake/JUCE-7.0.5 2>/dev/null | head -n1)"
export PKG_CONFIG_LIBDIR="$prefixe/lib/pkgconfig:/usr/x86_64-w64-mingw32/lib/pkgconfig"
export DRUVINA_MINGW_PREFIX="$prefixe"

cmake -S . -B build-windows -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE="$chaine" \
    -DDRUVINA_MINGW_PREFIX="$prefixe" -DJUCE_DIR="$juce_dir" "${lanceur[@]}" >/dev/null
cibles=("$@")
[ ${#cibles[@]} -gt 0 ] || cibles=(Druvina_VST3 druvina-host)
cmake --build build-windows -j"$(nproc)" --target "${cibles[@]}"
