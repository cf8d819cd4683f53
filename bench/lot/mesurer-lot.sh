#!/usr/bin/env bash
# What a batch of short files costs beyond its audio: a folder of N one-second stereo
# 48 kHz 24-bit files rendered with --jobs 1 and --jobs 2, against the same audio as
# one file of N seconds, each timed R times (medians, wall clock).
# Usage: bench/lot/mesurer-lot.sh [BUNDLE] [N=500] [R=3]
# Needs sox (scripts/installer-dependances.sh brings it) and a built druvina-host.
set -euo pipefail
racine="$(cd "$(dirname "$0")/../.." && pwd)"
hote="${DRUVINA_HOST:-$racine/build/tools/druvina-host}"
bundle="${1:-$racine/build/Druvina_artefacts/Release/VST3/Druvina.vst3}"
n="${2:-500}"
essais="${3:-3}"
dossier="$(mktemp -d "${TMPDIR:-/tmp}/druvina-lot-bench.XXXXXX")"
trap 'rm -rf "$dossier"' EXIT

# Drum-like one-shots: a decaying low tone and a noise burst, different on every file.
mkdir -p "$dossier/lot"
for i in $(seq -w 1 "$n"); do
    f=$((40 + 10#$i % 60))
    sox -q -n -r 48000 -c 2 -b 24 "$dossier/lot/coup-$i.wav" synth 1 sine "$f" synth 1 pinknoise mix fade 0 1 0.8
done
sox -q "$dossier"/lot/*.wav "$dossier/long.wav"

mediane() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
chrono() { # prints the wall-clock and the processor seconds (user + system) of one run
    local TIMEFORMAT='%R %U %S'
    rm -rf "$dossier/sortie"
    { time "$hote" --bundle "$bundle" render "$@" -o "$dossier/sortie" --quiet >/dev/null; } 2>&1 | awk '{ print $1, $2 + $3 }'
}

declare -A t c
for cas in un lot1 lot2; do
    for _ in $(seq "$essais"); do
        case $cas in
            un) chrono "$dossier/long.wav" --jobs 1 ;;
            lot1) chrono "$dossier/lot" --jobs 1 ;;
            lot2) chrono "$dossier/lot" --jobs 2 ;;
        esac
    done > "$dossier/$cas"
    t[$cas]=$(cut -d' ' -f1 "$dossier/$cas" | mediane)
    c[$cas]=$(cut -d' ' -f2 "$dossier/$cas" | mediane)
done

awk -v n="$n" -v un="${t[un]}" -v l1="${t[lot1]}" -v l2="${t[lot2]}" -v cun="${c[un]}" -v c1="${c[lot1]}" -v c2="${c[lot2]}" 'BEGIN {
    printf "audio: %d s stereo 48 kHz 24-bit (%d files of 1 s, or one file); medians, wall clock and processor\n", n, n
    printf "one file        %7.2f s wall  %7.2f s cpu  (%.0fx real time)\n", un, cun, n / un
    printf "batch --jobs 1  %7.2f s wall  %7.2f s cpu  (%.2f x the one file, cpu %.2f x)\n", l1, c1, l1 / un, c1 / cun
    printf "batch --jobs 2  %7.2f s wall  %7.2f s cpu  (%.2f x --jobs 1)\n", l2, c2, l2 / l1
    printf "each file beyond its audio: %.1f ms wall, %.1f ms cpu (--jobs 1)\n", (l1 - un) * 1000 / n, (c1 - cun) * 1000 / n
}'
