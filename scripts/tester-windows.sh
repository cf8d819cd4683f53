#!/usr/bin/env bash
# Cross-builds the Windows bundle, druvina-host.exe and the Windows tests
# (scripts/construire-windows.sh), then runs them under Wine on a virtual X
# display: the host-level tests of the bundle, renders of the fixtures held to
# the Linux build's, the demo and a picture of the editor
# (build-windows/tests/windows/editeur-windows.png), a factory preset loaded into
# the Windows bundle, and the zip's preset folder. The Linux release tree
# build/ must be built first: its renders are the references.
# Usage: scripts/tester-windows.sh [ctest arguments]
set -euo pipefail
racine="$(cd "$(dirname "$0")/.." && pwd)"

bash "$racine/scripts/construire-windows.sh" Druvina_VST3 druvina-host druvina_tests_windows

cd "$racine/build-windows"
resultat=0
xvfb-run -a -s "-screen 0 2560x1600x24" ctest --output-on-failure "$@" || resultat=$?
# No Wine process outlives the run.
bash "$racine/scripts/lancer-wine.sh" --fin

# The zip holds the factory presets in the folder that goes to %ProgramData%\VST3 Presets.
cd "$racine"
zip=$(bash scripts/paquet-windows.sh | sed -n 's/^\(dist\/Druvina-.*-windows-x64\.zip\)$/\1/p')
# (The listing is read whole first: grep -q leaving early would end unzip with
# SIGPIPE, which pipefail counts as a failure.)
liste="$(unzip -l "$zip")"
for preset in Kick Neutre "Caisse claire" "Attaque forte, queue courte"; do
    grep -qF "VST3 Presets/Bremoni/Druvina/$preset.vstpreset" <<<"$liste" \
        || { echo "FAIL $zip has no VST3 Presets/Bremoni/Druvina/$preset.vstpreset"; resultat=1; }
done
exit $resultat
