#!/bin/sh
# Renders every case of rendus.txt through the Linux build's druvina-host and
# bundle, into OUT/rendu-N.wav (N counts the cases from 1): the references the
# Windows renders are held to.
# Usage: rendus-linux.sh HOST BUNDLE FIXTURES OUT
set -eu
hote=$1 bundle=$2 fixtures=$3 sortie=$4
mkdir -p "$sortie"
n=0
grep -v '^#' "$(dirname "$0")/rendus.txt" | while read -r fichier reglages; do
    [ -n "$fichier" ] || continue
    n=$((n + 1))
    set --
    for r in $reglages; do set -- "$@" --set "$r"; done
    "$hote" --bundle "$bundle" render "$fixtures/$fichier" "$sortie/rendu-$n.wav" "$@" >/dev/null
done
