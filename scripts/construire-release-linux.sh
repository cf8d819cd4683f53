#!/usr/bin/env bash
# Builds the Linux release of Druvina on a Debian 11 (bullseye) baseline, so the
# bundles load on every distribution with glibc 2.31 or later: the VST3 and LV2
# bundles and druvina-host, compiled by bullseye's GCC 10 inside a bullseye root,
# in the release tree build-release-linux/ (the development tree build/ is not
# touched), against the same JUCE 7.0.5 module sources as the development build.
#
# What the modules carry: the image codecs (libjpeg-turbo, libpng, zlib, from
# Debian 12's source packages, built static and position-independent in the
# root), libstdc++ and libgcc, all linked statically with their symbols hidden.
# What they need from the system: libc, libm, libdl, libpthread, librt and
# libfreetype.so.6 (JUCE loads X11 itself at run time).
#
# Cached outside the checkout, made once (clean clones reuse them):
#   ${DRUVINA_CACHE_LINUX:-~/.cache/druvina-linux}/bullseye   the root, with the
#       codecs in /opt/druvina-codecs and the compiler cache in /var/cache/ccache
# The checkout is bound at /src inside the root while the build runs, so every
# clone compiles the same paths and the compiler cache serves them all; a lock
# keeps two runs from sharing the root at once.
#
# Needs root (debootstrap, chroot, bind mounts): run as root or with sudo.
# Usage: scripts/construire-release-linux.sh [ninja targets…]
#        scripts/construire-release-linux.sh --dans-racine COMMAND…   (runs a
#        command in the root, with the checkout at /src; for the checks)
set -euo pipefail
racine="$(cd "$(dirname "$0")/.." && pwd)"
cd "$racine"

if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null 2>&1 || { echo "$0 needs root (chroot, bind mounts) and there is no sudo" >&2; exit 1; }
    exec sudo --preserve-env=DRUVINA_CACHE_LINUX,DRUVINA_MIROIR_DEBIAN,HOME bash "$0" "$@"
fi
bash "$racine/scripts/installer-dependances.sh" linux

cache="${DRUVINA_CACHE_LINUX:-${XDG_CACHE_HOME:-$HOME/.cache}/druvina-linux}"
base="$cache/bullseye"
miroir="${DRUVINA_MIROIR_DEBIAN:-http://deb.debian.org/debian}"
mkdir -p "$cache"

# One run at a time: the root and its mount points are shared.
exec 9>"$cache/verrou"
flock 9

# --- the mounts of a session in the root, undone on exit ---------------------
montes=()
monter() { # monter SOURCE CIBLE [options de mount…]
    local source="$1" cible="$2"; shift 2
    mkdir -p "$cible"
    mount "$@" "$source" "$cible"
    montes=("$cible" "${montes[@]}")
}
demonter() {
    local m
    for m in "${montes[@]}"; do umount -l "$m" 2>/dev/null || true; done
    montes=()
}
trap demonter EXIT
trap 'exit 130' INT TERM
# Mounts left by a run that was killed: under the lock they are nobody's. They go
# first, so that nothing below ever deletes through a bound checkout.
findmnt -rn -o TARGET | grep "^$base/" | sort -r | while read -r m; do umount -l "$m"; done || true
ouvrir_racine() {
    monter proc "$base/proc" -t proc
    monter /dev "$base/dev" --bind
    monter "$racine" "$base$racine" --bind
}
dans_racine() { # the command runs from the checkout, as root, with a plain environment
    chroot "$base" /usr/bin/env -i HOME=/root PATH=/opt/debian12/bin:/usr/bin:/bin:/usr/sbin:/sbin \
        LANG=C.UTF-8 CCACHE_DIR=/var/cache/ccache CCACHE_BASEDIR="$racine" CCACHE_NOHASHDIR=1 \
        bash -c 'cd "$0" && "$@"' "$racine" "$@"
}

# --- the root -------------------------------------------------------------------
# (GoogleTest, sox and strace for the host-level tests that run in the root; no cmake: see below.)
paquets_racine=(build-essential ninja-build pkg-config ccache nasm file
                libx11-dev libxext-dev libxinerama-dev libxrandr-dev libxcursor-dev
                libxrender-dev libxcomposite-dev libxtst-dev libfreetype-dev
                libgtest-dev libgmock-dev lilv-utils sox strace)
faire_racine() {
    echo "Making the Debian 11 root in $base (debootstrap, once)"
    rm -rf --one-file-system "$base"
    debootstrap --variant=minbase bullseye "$base" "$miroir"
    echo "deb $miroir bullseye main" > "$base/etc/apt/sources.list"
    ouvrir_racine
    dans_racine apt-get update -q
    dans_racine env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends \
        "${paquets_racine[@]}"
    dans_racine apt-get clean
    demonter
    touch "$base/.complet"
}
[ -e "$base/.complet" ] || faire_racine
# A root made before a package joined the list gets what it lacks.
completer_racine() {
    local manquants=() p
    for p in "${paquets_racine[@]}"; do
        chroot "$base" dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || manquants+=("$p")
    done
    [ ${#manquants[@]} -eq 0 ] && return
    echo "Adding to the Debian 11 root: ${manquants[*]}"
    ouvrir_racine
    dans_racine apt-get update -q
    dans_racine env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${manquants[@]}"
    dans_racine apt-get clean
    demonter
}
completer_racine

# --- JUCE, and the Debian 12 programs the build runs ----------------------------
# The module sources and JUCE's CMake files are copied at their Debian paths.
# juceaide and juce_lv2_helper are Debian 12 binaries, and bullseye's cmake (3.18)
# is older than the project's minimum (3.22, and bullseye-backports is no longer
# published): those three run in the root through Debian 12's own dynamic loader
# and libraries, copied into /opt/debian12. They only write sources and
# manifests; what is compiled and linked is bullseye's.
programmes_hote=(/usr/lib/x86_64-linux-gnu/juce/juceaide /usr/lib/x86_64-linux-gnu/juce/juce_lv2_helper /usr/bin/cmake)
empreinte_juce="$(dpkg-query -W -f='${Version}' juce-modules-source cmake)"
copier_hote() {
    echo "Copying JUCE $empreinte_juce and Debian 12's tools into the root"
    local d12="$base/opt/debian12" prog lib
    rm -rf "$d12" "$base/usr/share/juce" "$base/usr/lib/x86_64-linux-gnu/cmake/JUCE-7.0.5" \
           "$base/usr/lib/x86_64-linux-gnu/juce"
    mkdir -p "$d12/bin" "$d12/lib" "$d12/share" "$base/usr/lib/x86_64-linux-gnu/cmake" "$base/usr/lib/x86_64-linux-gnu/juce"
    cp -a /usr/share/juce "$base/usr/share/"
    cp -a /usr/lib/x86_64-linux-gnu/cmake/JUCE-7.0.5 "$base/usr/lib/x86_64-linux-gnu/cmake/"
    cp -a /usr/share/cmake-3.25 "$d12/share/"
    cp -L /lib64/ld-linux-x86-64.so.2 "$d12/lib/"
    for prog in "${programmes_hote[@]}"; do
        cp -L "$prog" "$d12/bin/$(basename "$prog").reel"
        ldd "$prog" | awk '$2 == "=>" && $3 ~ /^\// { print $3 }' | while read -r lib; do
            cp -L -n "$lib" "$d12/lib/"
        done
        # cmake finds its modules and names itself (CMAKE_COMMAND) from argv[0]'s
        # folder: the wrapper sits beside the real program under its plain name.
        local enveloppe="$d12/bin/$(basename "$prog")"
        printf '#!/bin/sh\nexec /opt/debian12/lib/ld-linux-x86-64.so.2 --library-path /opt/debian12/lib /opt/debian12/bin/%s.reel "$@"\n' \
            "$(basename "$prog")" > "$enveloppe"
        chmod +x "$enveloppe"
    done
    ln -s /opt/debian12/bin/juceaide "$base/usr/lib/x86_64-linux-gnu/juce/juceaide"
    ln -s /opt/debian12/bin/juce_lv2_helper "$base/usr/lib/x86_64-linux-gnu/juce/juce_lv2_helper"
    echo "$empreinte_juce" > "$base/opt/debian12/empreinte"
}
[ "$(cat "$base/opt/debian12/empreinte" 2>/dev/null)" = "$empreinte_juce" ] || copier_hote

# --- the image codecs -------------------------------------------------------------
# Debian 12's sources (the versions the development build links), fetched on
# this machine through a private sources list and lists directory, built in the
# root by GCC 10: static, position-independent, into /opt/druvina-codecs.
codecs="/opt/druvina-codecs"
paquets_sources=(libjpeg-turbo libpng1.6 zlib)
construire_codecs() {
    echo "Building zlib, libjpeg-turbo and libpng (static, -fPIC) into the root's $codecs"
    local apt="$cache/apt" sources="$base/tmp/sources-codecs"
    rm -rf "$base$codecs" "$sources"
    mkdir -p "$apt/listes/partial" "$apt/archives/partial" "$sources"
    local suite
    suite="$(. /etc/os-release && echo "${VERSION_CODENAME:-bookworm}")"
    echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $miroir $suite main" > "$apt/sources.list"
    local options=(-q -o Dir::Etc::SourceList="$apt/sources.list" -o Dir::Etc::SourceParts=/dev/null
                   -o Dir::State::Lists="$apt/listes" -o Dir::Cache="$apt" -o Dir::Cache::Archives="$apt/archives"
                   -o APT::Sandbox::User=root)
    apt-get "${options[@]}" update
    (cd "$sources" && apt-get "${options[@]}" source --only-source "${paquets_sources[@]}")

    cat > "$sources/construire.sh" <<'SCRIPT'
set -eu
cd "$(dirname "$0")"
prefixe=$1
z=$(find . -maxdepth 1 -type d -name 'zlib-*' | head -n1)
jpeg=$(find . -maxdepth 1 -type d -name 'libjpeg-turbo-*' | head -n1)
png=$(find . -maxdepth 1 -type d -name 'libpng1.6-*' | head -n1)
export CFLAGS="-O2 -fPIC"
(cd "$z" && ./configure --static --prefix="$prefixe" >/dev/null && make -j"$(nproc)" libz.a >/dev/null && make install >/dev/null)
commun="-G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_POSITION_INDEPENDENT_CODE=ON -DCMAKE_INSTALL_PREFIX=$prefixe -DCMAKE_INSTALL_LIBDIR=$prefixe/lib"
cmake -S "$jpeg" -B arbre-jpeg $commun -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=OFF >/dev/null
cmake --build arbre-jpeg --target install >/dev/null
cmake -S "$png" -B arbre-png $commun -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF \
    -DZLIB_LIBRARY="$prefixe/lib/libz.a" -DZLIB_INCLUDE_DIR="$prefixe/include" >/dev/null
cmake --build arbre-png --target install >/dev/null
# (libjpeg-turbo reads a relative CMAKE_INSTALL_LIBDIR from the current folder.)
# JUCE defines JPEG_INTERNALS, which reaches for the internal header.
cp "$jpeg/jpegint.h" "$prefixe/include/"
SCRIPT
    ouvrir_racine
    dans_racine bash /tmp/sources-codecs/construire.sh "$codecs"
    demonter
    rm -rf "$sources"
    ls "$base$codecs/lib/libz.a" "$base$codecs/lib/libjpeg.a" "$base$codecs/lib/libpng16.a" >/dev/null
    touch "$base$codecs/.complet"
}
[ -e "$base$codecs/.complet" ] || construire_codecs

# --- the release build --------------------------------------------------------------
# libstdc++, libgcc and the codecs are linked statically; --exclude-libs hides
# every symbol that comes from a static archive, so a host that loads another
# libstdc++ or libpng keeps its own. -z defs: a module with an unresolved symbol
# fails here, not in a producer's host.
# Debian's JUCE asks for -lz: the codecs' folder comes first, so that is the static one.
liens="-L$codecs/lib -static-libstdc++ -static-libgcc -Wl,--exclude-libs,ALL -Wl,--as-needed"
options_release=(
    -G Ninja -DCMAKE_BUILD_TYPE=Release
    -DCMAKE_C_COMPILER=gcc-10 -DCMAKE_CXX_COMPILER=g++-10
    -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache
    "-DCMAKE_MODULE_LINKER_FLAGS=$liens -Wl,-z,defs"
    "-DCMAKE_SHARED_LINKER_FLAGS=$liens -Wl,-z,defs"
    "-DCMAKE_EXE_LINKER_FLAGS=$liens"
    # libpng's pkg-config file hands on zlib only to static links.
    "-DCMAKE_CXX_STANDARD_LIBRARIES=$codecs/lib/libz.a"
)
ouvrir_racine
if [ "${1:-}" = "--dans-racine" ]; then
    shift
    dans_racine "$@"
    exit
fi
dans_racine env PKG_CONFIG_PATH="$codecs/lib/pkgconfig" cmake -S . -B build-release-linux "${options_release[@]}" >/dev/null
cibles=("$@")
[ ${#cibles[@]} -gt 0 ] || cibles=(Druvina_VST3 Druvina_LV2 druvina-host)
dans_racine cmake --build build-release-linux -j"$(nproc)" --target "${cibles[@]}"
