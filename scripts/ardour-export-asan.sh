#!/usr/bin/env bash
# Ardour 7.3's headless export of two tracks, one with Druvina's VST3 build and one with
# its LV2 build (tests/hote/ardour/deux-pistes.lua), run many times with the plug-in
# built under AddressSanitizer and UBSan (scripts/configurer.sh --sanitizer address
# Druvina_VST3 Druvina_LV2 builds it into build-asan/): libasan is preloaded into
# ardour7-lua, so every allocation of the process goes through ASan and a fault in our
# code is reported where it happens. Each run's output and sanitizer reports are kept
# in build-asan/ardour-export/N/; the last line sums up: exports that ended, sanitizer
# reports, aborts and hangs.
# Usage: scripts/ardour-export-asan.sh [runs (30)] [--sans-plugin] [--arbre build]
#   --sans-plugin  the same session without any plug-in of ours (Ardour alone)
#   --arbre build  the release tree, without ASan (the same export as users run it)
#   --asan         libasan preloaded whatever the tree: with --sans-plugin, Ardour alone
#                  under ASan's allocator, which names a double or invalid free with its stacks
# No display: the export draws nothing, and a display that goes away must not end it.
#
# Found with it (Debian 12, Ardour 7.3): the release tree's export aborts now and then
# with no plug-in of ours loaded (glibc's "free(): invalid next size", "double free or
# corruption", in ARDOUR::PortExportChannel's destructor when the Lua export object is
# collected); and with libasan preloaded, ardour7-lua hangs before any plug-in is
# loaded (single-threaded, in bindtextdomain from ARDOUR::init, on glibc's gettext
# lock), and the VST3 scanner at exit (libp11-kit's destructor, on the locale lock):
# ASan cannot be put into Debian's Ardour this way.
set -uo pipefail
racine="$(cd "$(dirname "$0")/.." && pwd)"
fois=30 arbre=build-asan sans= asan=
while [ $# -gt 0 ]; do
    case "$1" in
        --sans-plugin) sans=1 ;;
        --asan) asan=1 ;;
        --arbre) arbre="$2"; shift ;;
        *) fois="$1" ;;
    esac
    shift
done
config=$( [ "$arbre" = build ] && echo Release || echo RelWithDebInfo )
artefacts="$racine/$arbre/Druvina_artefacts/$config"
[ -d "$artefacts/VST3/Druvina.vst3" ] && [ -d "$artefacts/LV2/Druvina.lv2" ] \
    || { echo "no bundles in $artefacts: build Druvina_VST3 and Druvina_LV2 in $arbre first" >&2; exit 2; }
uri=$(sed -n 's/^<\(https:[^>]*druvina\)>$/\1/p' "$artefacts/LV2/Druvina.lv2/manifest.ttl" | head -n1)

sortie="$racine/$arbre/ardour-export"
rm -rf "$sortie" && mkdir -p "$sortie"
base="$(mktemp -d)"
trap 'rm -rf "$base"' EXIT
mkdir -p "$base/config/ardour7/export" "$base/config/ardour7/scripts" "$base/vst3" "$base/lv2"
cp "$racine"/tests/hote/ardour/flottant.{format,preset} "$base/config/ardour7/export/"
cp "$racine/tests/hote/ardour/generateur.lua" "$base/config/ardour7/scripts/druvina-generateur.lua"
ln -s "$artefacts/VST3/Druvina.vst3" "$base/vst3/Druvina.vst3"
ln -s "$artefacts/LV2/Druvina.lv2" "$base/lv2/Druvina.lv2"

environnement=(XDG_CONFIG_HOME="$base/config" XDG_CACHE_HOME="$base/cache" VST3_PATH="$base/vst3" LV2_PATH="$base/lv2"
               DRUVINA_URI="$uri" ASAN_OPTIONS="detect_leaks=0:abort_on_error=1:log_path=$sortie/asan"
               UBSAN_OPTIONS="print_stacktrace=1:log_path=$sortie/asan")
[ -n "$sans" ] && environnement+=(DRUVINA_SANS_PLUGIN=1)
unset DISPLAY
if [ "$arbre" != build ] || [ -n "$asan" ]; then
    # The module's sanitizer runtime must come first in a process that is not built with it.
    environnement+=(LD_PRELOAD="$(gcc -print-file-name=libasan.so)")
fi

# Runs a command in the background until it ends, or until its output holds the line
# "$fini" and it has had 10 s more to exit (with libasan preloaded, Ardour's programs
# can hang at exit in libp11-kit's destructor, on glibc's locale lock), or 180 s pass.
# Its status: the command's own, or 200 when it was killed after "$fini", 124 when it hung.
lancer() {
    local sortieCommande="$1" fini="$2"; shift 2
    "$@" > "$sortieCommande" 2>&1 &
    local pid=$! apres=0
    for _ in $(seq 1800); do
        kill -0 "$pid" 2>/dev/null || { wait "$pid"; return $?; }
        if grep -q "$fini" "$sortieCommande"; then
            apres=$((apres + 1))
            [ $apres -ge 100 ] && { kill -9 "$pid"; wait "$pid" 2>/dev/null; return 200; }
        fi
        sleep 0.1
    done
    kill -9 "$pid"; wait "$pid" 2>/dev/null
    return 124
}

# Ardour finds a VST3 only once its scanner has written the plug-in's cache entry.
lancer "$sortie/scanner.txt" "Saved VST3 plugin cache" env "${environnement[@]}" LD_LIBRARY_PATH=/usr/lib/ardour7 \
    /usr/lib/ardour7/ardour-vst3-scanner -f "$base/vst3/Druvina.vst3"
grep -q "Saved VST3 plugin cache" "$sortie/scanner.txt" || { echo "the VST3 scanner failed:"; cat "$sortie/scanner.txt"; exit 1; }

finies=0 rapports=0 abandons=0 bloquees=0
for n in $(seq "$fois"); do
    dossier="$sortie/$n"
    mkdir -p "$dossier"
    lancer "$dossier/sortie.txt" "^fin$" env "${environnement[@]}" ASAN_OPTIONS="detect_leaks=0:abort_on_error=1:log_path=$dossier/asan" \
        UBSAN_OPTIONS="print_stacktrace=1:log_path=$dossier/asan" DRUVINA_SESSION="$dossier/session" \
        ardour7-lua "$racine/tests/hote/ardour/deux-pistes.lua"
    code=$?
    etat="fin"
    if ls "$dossier"/asan.* >/dev/null 2>&1; then
        etat="rapport"; rapports=$((rapports + 1))
    elif [ $code -eq 124 ]; then
        etat="bloquee"; bloquees=$((bloquees + 1))
    elif ! grep -qx fin "$dossier/sortie.txt"; then
        etat="abandon ($code): $(grep -m1 -E 'corrupted|free\(\)|malloc|Error|Assertion' "$dossier/sortie.txt")"; abandons=$((abandons + 1))
    else
        finies=$((finies + 1))
        [ $code -eq 200 ] && etat="fin (then hung at exit, killed)"
    fi
    rm -rf "$dossier/session/interchange" "$dossier/session/export"
    echo "$n: $etat"
done
echo "$fois exports ($( [ -n "$sans" ] && echo "no plug-in of ours" || echo "VST3 + LV2" ), $arbre$( [ -n "$asan" ] && echo ", ASan preloaded" )): $finies ended, $rapports sanitizer reports, $abandons aborted, $bloquees hung; details in $sortie"
[ $finies -eq "$fois" ]
