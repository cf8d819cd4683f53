#!/usr/bin/env bash
# Builds Druvina in Release (the two plug-in bundles and the two tools, no tests),
# installs ~/.vst3/Druvina.vst3, ~/.lv2/Druvina.lv2 and the VST3 factory presets
# (~/.vst3/presets/Bremoni/Druvina) and shows both working:
# the command-line host loads each installed bundle, describes it, and renders a
# generated drum loop through it.
set -euo pipefail
racine="$(cd "$(dirname "$0")/.." && pwd)"

bash "$racine/scripts/installer-dependances.sh"
bash "$racine/scripts/configurer.sh" Druvina_VST3 Druvina_LV2 druvina-host druvina-leader druvina_presets

artefacts="$racine/build/Druvina_artefacts/Release"
hote="$racine/build/tools/druvina-host"
for format in vst3 lv2; do
    bundle="$artefacts/${format^^}/Druvina.$format"
    cible="$HOME/.$format"
    mkdir -p "$cible"
    rm -rf "$cible/Druvina.$format"
    cp -R "$bundle" "$cible/"
    echo "Installed $cible/Druvina.$format"
done
# The VST3 factory presets, where VST3 hosts look for them (the LV2 ones are in the bundle).
presets="$HOME/.vst3/presets/Bremoni"
mkdir -p "$presets"
rm -rf "$presets/Druvina"
cp -R "$artefacts/Presets/Bremoni/Druvina" "$presets/"
echo "Installed $presets/Druvina"

for format in vst3 lv2; do
    echo
    "$hote" --bundle "$HOME/.$format/Druvina.$format" info
    echo
    "$hote" --bundle "$HOME/.$format/Druvina.$format" demo
done
