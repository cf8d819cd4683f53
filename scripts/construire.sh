#!/usr/bin/env bash
# Builds Druvina in Release, installs ~/.vst3/Druvina.vst3 and shows it working:
# the installed bundle is loaded by the command-line host, which renders a
# generated drum loop through it and prints what it did.
set -euo pipefail
racine="$(cd "$(dirname "$0")/.." && pwd)"

bash "$racine/scripts/installer-dependances.sh"
bash "$racine/scripts/configurer.sh"

bundle="$racine/build/Druvina_artefacts/Release/VST3/Druvina.vst3"
cible="$HOME/.vst3"
mkdir -p "$cible"
rm -rf "$cible/Druvina.vst3"
cp -R "$bundle" "$cible/"
echo "Installed $cible/Druvina.vst3"
echo

"$racine/build/tools/druvina-host" --bundle "$cible/Druvina.vst3" info
echo
"$racine/build/tools/druvina-host" --bundle "$cible/Druvina.vst3" demo
