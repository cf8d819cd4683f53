#!/usr/bin/env bash
# The folders of the plug-in's own code form layers, each including only from
# below (and from itself), so that none depends on one that depends on it:
#   dsp, reseau → parametres → autoreglage → plugin → editor → tools
# parametres/Catalogue.h, the parameters' description, sits at the bottom with dsp
# and reseau: any folder may include it, and it includes the standard library only.
# Fails, naming the line, on an include that goes up or sideways.
set -euo pipefail
cd "$(dirname "$0")/.."

declare -A rang=([dsp]=0 [reseau]=0 [parametres]=1 [autoreglage]=2 [plugin]=3 [editor]=4 [tools]=5)
fautes=0
for dossier in "${!rang[@]}"; do
    [ -d "$dossier" ] || continue
    while IFS=: read -r fichier ligne texte; do
        cible=$(sed -E 's/^#include "([^/"]+)\/.*/\1/' <<<"$texte")
        [[ "$texte" =~ ^#include\ \"parametres/Catalogue\.h\" ]] && continue
        [ "$cible" = "$dossier" ] && continue
        [ -n "${rang[$cible]+x}" ] || continue # a JUCE module or a header of the build
        if [ "${rang[$cible]}" -ge "${rang[$dossier]}" ]; then
            echo "$fichier:$ligne: $dossier/ includes $cible/, which is not below it" >&2
            fautes=$((fautes + 1))
        fi
    done < <(grep -rnE '^#include "[^/"]+/' "$dossier" --include='*.h' --include='*.cpp' || true)
done
catalogue=parametres/Catalogue.h
if [ -f "$catalogue" ]; then
    while IFS=: read -r ligne texte; do
        echo "$catalogue:$ligne: the catalogue includes only the standard library: $texte" >&2
        fautes=$((fautes + 1))
    done < <(grep -nE '^#include' "$catalogue" | grep -vE '^[0-9]+:#include <[a-z_]+>$' || true)
fi
[ "$fautes" -eq 0 ] && echo "Layers: every include goes down."
exit $((fautes > 0))
