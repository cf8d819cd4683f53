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
set -uo pipefail
racine="$(cd "$(dirname "$0")/.." && pwd)"
fois=30 arbre=build-asan sans=
while [ $# -gt 0 ]; do
    case "$1" in
        --sans-plugin) sans=1 ;;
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
if [ "$arbre" != build ]; then
    # The module's sanitizer runtime must come first in a process that is not built with it.
    environnement+=(LD_PRELOAD="$(gcc -print-file-name=libasan.so)")
fi

# Ardour finds a VST3 only once its scanner has written the plug-in's cache entry.
env "${environnement[@]}" LD_LIBRARY_PATH=/usr/lib/ardour7 timeout -k 5 120 \
    /usr/lib/ardour7/ardour-vst3-scanner -f "$base/vst3/Druvina.vst3" > "$sortie/scanner.txt" 2>&1 \
    || { echo "the VST3 scanner failed:"; cat "$sortie/scanner.txt"; exit 1; }

finies=0 rapports=0 abandons=0 bloquees=0
for n in $(seq "$fois"); do
    dossier="$sortie/$n"
    mkdir -p "$dossier"
    env "${environnement[@]}" ASAN_OPTIONS="detect_leaks=0:abort_on_error=1:log_path=$dossier/asan" \
        UBSAN_OPTIONS="print_stacktrace=1:log_path=$dossier/asan" DRUVINA_SESSION="$dossier/session" \
        timeout -k 5 180 ardour7-lua "$racine/tests/hote/ardour/deux-pistes.lua" > "$dossier/sortie.txt" 2>&1
    code=$?
    etat="fin"
    if ls "$dossier"/asan.* >/dev/null 2>&1; then
        etat="rapport"; rapports=$((rapports + 1))
    elif [ $code -eq 124 ] || [ $code -eq 137 ]; then
        etat="bloquee"; bloquees=$((bloquees + 1))
    elif ! grep -qx fin "$dossier/sortie.txt"; then
        etat="abandon ($code): $(grep -m1 -E 'corrupted|free\(\)|malloc|Error|Assertion' "$dossier/sortie.txt")"; abandons=$((abandons + 1))
    else
        finies=$((finies + 1))
    fi
    rm -rf "$dossier/session/interchange" "$dossier/session/export"
    echo "$n: $etat"
done
echo "$fois exports ($( [ -n "$sans" ] && echo "no plug-in of ours" || echo "VST3 + LV2" ), $arbre): $finies ended, $rapports sanitizer reports, $abandons aborted, $bloquees hung; details in $sortie"
[ $finies -eq "$fois" ]
