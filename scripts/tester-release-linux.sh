#!/usr/bin/env bash
# Tests the Linux release (scripts/construire-release-linux.sh and
# scripts/paquet-release-linux.sh): builds the bullseye bundles, druvina-host and
# the host-level tests in the Debian 11 root, makes the tarball and the .deb, then
#   1. reads the release modules: the libraries they need (NEEDED) and the symbol
#      versions they ask for; nothing above GLIBC_2.31, no GLIBCXX/CXXABI/GCC
#      version, no library outside glibc's (libc, libm, libdl, libpthread, librt,
#      the dynamic loader) and libfreetype;
#   2. in the Debian 11 root: the host-level tests (tests/hote: identity,
#      parameters, latency, bit-exact neutral output, state round trip, garbage
#      state, LV2 tools) on the release bundles through the druvina-host built
#      there; the .deb installed with dpkg -i and found by lv2ls and by
#      druvina-host in the system folders, then removed; install.sh of the tarball,
#      for the user and with --system;
#   3. on this machine (Debian 12): the same host-level tests on the same bundles,
#      and the fixtures of tests/windows/rendus.txt rendered through the release
#      VST3 bundle and the development one (build/) by the same druvina-host,
#      bit for bit.
# Needs root (the root's chroot and mounts), as the release build does.
set -euo pipefail
racine="$(cd "$(dirname "$0")/.." && pwd)"
cd "$racine"

debut=$(date +%s)
etape() { echo "== $* ($(( $(date +%s) - debut )) s)"; }

etape "release build in the Debian 11 root"
bash scripts/construire-release-linux.sh Druvina_VST3 Druvina_LV2 druvina-host druvina_tests_hote
etape "tarball and .deb"
bash scripts/paquet-release-linux.sh
bash scripts/configurer.sh Druvina_VST3 druvina-host # the development build, for the renders

arbre=build-release-linux
artefacts="$arbre/Druvina_artefacts/Release"
version="$(sed -n 's/^project(Druvina VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)"
deb="dist/druvina_${version}_amd64.deb"
tarball="dist/Druvina-$version-linux-x64.tar.gz"
uri="$(sed -n 's/^set(DRUVINA_LV2URI "\(.*\)")$/\1/p' CMakeLists.txt)"

# --- 1. what the modules need ------------------------------------------------------
etape "libraries and symbol versions of the release modules"
# (ld-linux-x86-64.so.2 is glibc's too: it gives the thread-local storage of a loaded module.)
permises=(libc.so.6 libm.so.6 libdl.so.2 libpthread.so.0 librt.so.1 ld-linux-x86-64.so.2 libfreetype.so.6)
echecs=0
for module in "$artefacts/VST3/Druvina.vst3/Contents/x86_64-linux/Druvina.so" "$artefacts/LV2/Druvina.lv2/libDruvina.so"; do
    besoins="$(readelf -d -W "$module" | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p')"
    versions="$(readelf -V -W "$module" | sed -n '/\.gnu\.version_r/,$ s/.*Name: \([^ ]*\).*/\1/p' | sort -u -V)"
    for b in $besoins; do
        [[ " ${permises[*]} " == *" $b "* ]] || { echo "FAIL $module needs $b"; echecs=$((echecs + 1)); }
    done
    for v in $versions; do
        case "$v" in
            GLIBC_2.*) [ "$(printf '%s\n%s\n' "$v" GLIBC_2.31 | sort -V | tail -n1)" = GLIBC_2.31 ] \
                           || { echo "FAIL $module asks for $v"; echecs=$((echecs + 1)); } ;;
            *) echo "FAIL $module asks for $v"; echecs=$((echecs + 1)) ;;
        esac
    done
    exportes="$(objdump -T "$module" | awk '$4 != "*UND*" && $2 == "g" { print $NF }' | sort | tr '\n' ' ')"
    echo "$module: needs $(echo $besoins), highest version $(echo "$versions" | grep GLIBC_ | tail -n1), exports $exportes"
done
[ $echecs -eq 0 ] || { echo "the release modules need more than the distributions they are built for have" >&2; exit 1; }

# The host-level table on the release bundles; the tests in Debian 12's LV2 hosts
# (jalv, Ardour, lv2_validate, the editor in a window, the factory presets in jalv
# and Ardour) run in the development tree's ctest, and the Debian 11 root has none
# of those hosts.
sansHotes="-HotesLv2.*:Preselections.JalvListeEtAppliqueChaquePreset:Preselections.ArdourListeEtAppliqueChaquePreset:Preselections.ArdourChargeChaquePresetVst3SansSeFiger"

# --- 2. in the Debian 11 root ------------------------------------------------------
etape "host-level tests and packages in the Debian 11 root"
bash scripts/construire-release-linux.sh --dans-racine bash -euc '
    arbre=$1 deb=$2 tarball=$3 uri=$4
    "$arbre/tests/druvina_tests_hote" --gtest_brief=1 --gtest_filter="$5"

    # The package, where hosts look for it.
    maison=$(mktemp -d)
    dpkg -i "$deb" >/dev/null
    lv2ls | grep -qx "$uri" || { echo "FAIL lv2ls does not list $uri once the .deb is installed"; exit 1; }
    HOME=$maison "$arbre/tools/druvina-host" info | grep -qx "bundle: /usr/lib/vst3/Druvina.vst3" \
        || { echo "FAIL druvina-host does not find /usr/lib/vst3/Druvina.vst3"; exit 1; }
    HOME=$maison "$arbre/tools/druvina-host" --bundle /usr/lib/lv2/Druvina.lv2 demo 2>/dev/null | grep -q "latency 72 samples" \
        || { echo "FAIL the installed LV2 bundle does not render"; exit 1; }
    [ "$(ls /usr/share/vst3/presets/Bremoni/Druvina/*.vstpreset | wc -l)" -ge 7 ] \
        || { echo "FAIL the .deb does not install the VST3 presets in /usr/share/vst3/presets/Bremoni/Druvina"; exit 1; }
    dpkg -r druvina >/dev/null
    [ ! -e /usr/share/vst3/presets/Bremoni/Druvina ] || { echo "FAIL dpkg -r leaves the VST3 presets"; exit 1; }
    if [ -e /usr/lib/vst3/Druvina.vst3 ] || lv2ls | grep -qx "$uri"; then
        echo "FAIL dpkg -r leaves Druvina installed"; exit 1
    fi

    # The tarball, for one user and for every user.
    boite=$(mktemp -d)
    tar -C "$boite" -xzf "$tarball"
    HOME=$maison sh "$boite"/Druvina-*/install.sh >/dev/null
    HOME=$maison "$arbre/tools/druvina-host" info | grep -qx "bundle: $maison/.vst3/Druvina.vst3"
    HOME=$maison lv2ls | grep -qx "$uri"
    ls "$maison"/.vst3/presets/Bremoni/Druvina/Kick.vstpreset >/dev/null
    rm -rf "$maison"/.vst3 "$maison"/.lv2
    sh "$boite"/Druvina-*/install.sh --system >/dev/null
    HOME=$maison "$arbre/tools/druvina-host" info | grep -qx "bundle: /usr/local/lib/vst3/Druvina.vst3"
    HOME=$maison "$arbre/tools/druvina-host" --bundle /usr/local/lib/lv2/Druvina.lv2 info 2>/dev/null | grep -qx "bundle: /usr/local/lib/lv2/Druvina.lv2"
    ls /usr/local/share/vst3/presets/Bremoni/Druvina/Kick.vstpreset >/dev/null
    rm -rf /usr/local/lib/vst3/Druvina.vst3 /usr/local/lib/lv2/Druvina.lv2 /usr/local/share/vst3/presets/Bremoni "$maison" "$boite"
    echo "the .deb and the tarball install and load in Debian 11"
' - "$arbre" "$deb" "$tarball" "$uri" "$sansHotes"

# --- 3. on this machine -------------------------------------------------------------
etape "host-level tests on this machine"
xvfb-run -a -s "-screen 0 2560x1600x24" "$arbre/tests/druvina_tests_hote" --gtest_brief=1 --gtest_filter="$sansHotes"

etape "renders against the development build"
rendus="$(mktemp -d)"
trap 'rm -rf "$rendus"' EXIT
sh tests/windows/rendus-linux.sh build/tools/druvina-host build/Druvina_artefacts/Release/VST3/Druvina.vst3 \
    tests/fixtures "$rendus/developpement"
sh tests/windows/rendus-linux.sh build/tools/druvina-host "$artefacts/VST3/Druvina.vst3" tests/fixtures "$rendus/release"
for rendu in "$rendus"/developpement/*.wav; do
    nom="$(basename "$rendu")"
    cmp -s "$rendu" "$rendus/release/$nom" || { echo "FAIL $nom differs from the development build's"; echecs=$((echecs + 1)); }
done
[ $echecs -eq 0 ] || exit 1
echo "$(ls "$rendus/developpement" | wc -l) renders identical to the development build's"
etape "done"
