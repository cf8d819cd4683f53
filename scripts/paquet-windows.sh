#!/usr/bin/env bash
# Makes the Windows release: dist/Druvina-<version>-windows-x64.zip with the
# VST3 bundle (cross-built by scripts/construire-windows.sh), the factory presets
# (folder "VST3 Presets/Bremoni/Druvina", for %ProgramData%\VST3 Presets) and INSTALL.txt.
# The presets are the files the native build generates: a preset holds no code,
# and its bytes are the same on both platforms.
set -euo pipefail
racine="$(cd "$(dirname "$0")/.." && pwd)"
cd "$racine"

bash "$racine/scripts/construire-windows.sh" Druvina_VST3
bash "$racine/scripts/configurer.sh" druvina_presets
presets="build/Druvina_artefacts/Release/Presets/Bremoni/Druvina"
ls "$presets"/*.vstpreset >/dev/null

version="$(sed -n 's/^project(Druvina VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)"
bundle="build-windows/Druvina_artefacts/Release/VST3/Druvina.vst3"
nom="Druvina-$version-windows-x64"
travail="$(mktemp -d)"
trap 'rm -rf "$travail"' EXIT

mkdir -p "$travail/$nom" dist
cp -R "$bundle" "$travail/$nom/"
mkdir -p "$travail/$nom/VST3 Presets/Bremoni"
cp -R "$presets" "$travail/$nom/VST3 Presets/Bremoni/"
# CRLF: the text is read on Windows.
sed 's/$/\r/' > "$travail/$nom/INSTALL.txt" <<TEXTE
Druvina $version for Windows (64-bit VST3), by Bremoni

Install
  1. Close your audio software.
  2. Copy the folder Druvina.vst3 (the whole folder, as it is) into
       C:\Program Files\Common Files\VST3
     Windows asks for administrator rights to write there.
  3. Start your audio software and let it rescan its VST3 plug-ins.
     Druvina appears under Bremoni, in the Fx / Dynamics category.
  4. For the factory presets, copy the folder "VST3 Presets\Bremoni" into
       C:\ProgramData\VST3 Presets
     (so that the presets end in C:\ProgramData\VST3 Presets\Bremoni\Druvina):
     your host lists them in its preset menu for Druvina.

Remove
  Delete C:\Program Files\Common Files\VST3\Druvina.vst3 and
  C:\ProgramData\VST3 Presets\Bremoni\Druvina.

Needs Windows 10 or later, 64-bit, and a 64-bit VST3 host. No other
runtime is needed: everything Druvina uses is inside the folder.
TEXTE

rm -f "dist/$nom.zip"
(cd "$travail" && zip -q -r -X "$racine/dist/$nom.zip" "$nom")
echo "dist/$nom.zip"
unzip -l "dist/$nom.zip"
