#!/usr/bin/env bash
# The folders of the plug-in's own code form layers, each including only from
# below (and from itself), so that none depends on one that depends on it:
#   catalogue → dsp, reseau → parametres → autoreglage → plugin → editor → tools
# catalogue/ holds the parameters' one description: every folder may include it, and
# it includes the standard library only.
# Fails, naming the line, on an include that goes up or sideways.
set -euo pipefail
cd "$(dirname "$0")/.."

declare -A rang=([catalogue]=0 [dsp]=1 [reseau]=1 [parametres]=2 [autoreglage]=3 [plugin]=4 [editor]=5 [tools]=6)
fautes=0
for dossier in "${!rang[@]}"; do
    [ -d "$dossier" ] || continue
    while IFS=: read -r fichier ligne texte; do
        cible=$(sed -E 's/^#include "([^/"]+)\/.*/\1/' <<<"$texte")
        [ "$cible" = "$dossier" ] && continue
        [ -n "${rang[$cible]+x}" ] || continue # a JUCE module or a header of the build
        if [ "${rang[$cible]}" -ge "${rang[$dossier]}" ]; then
            echo "$fichier:$ligne: $dossier/ includes $cible/, which is not below it" >&2
            fautes=$((fautes + 1))
        fi
    done < <(grep -rnE '^#include "[^/"]+/' "$dossier" --include='*.h' --include='*.cpp' || true)
done
while IFS=: read -r fichier ligne texte; do
    echo "$fichier:$ligne: the catalogue includes only the standard library: $texte" >&2
    fautes=$((fautes + 1))
done < <(grep -rnE '^#include' catalogue --include='*.h' --include='*.cpp' | grep -vE ':[0-9]+:#include <[a-z_]+>$' || true)
[ "$fautes" -eq 0 ] && echo "Layers: every include goes down."
exit $((fautes > 0))
