#!/usr/bin/env bash
# Makes the Linux release from the bullseye build (scripts/construire-release-linux.sh):
#   dist/Druvina-<version>-linux-x64.tar.gz  the two bundles, the VST3 factory presets, INSTALL and install.sh
#   dist/druvina_<version>_amd64.deb         the bundles in /usr/lib/vst3 and /usr/lib/lv2, the VST3
#                                            presets in /usr/share/vst3/presets/Bremoni/Druvina
# The modules are stripped; the .deb's Depends is what dpkg-shlibdeps reads from
# them, and lintian must find no error in it.
# Usage: scripts/paquet-release-linux.sh
set -euo pipefail
racine="$(cd "$(dirname "$0")/.." && pwd)"
cd "$racine"

bash "$racine/scripts/construire-release-linux.sh" Druvina_VST3 Druvina_LV2 druvina_presets

version="$(sed -n 's/^project(Druvina VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)"
artefacts="build-release-linux/Druvina_artefacts/Release"
nom="Druvina-$version-linux-x64"
travail="$(mktemp -d)"
trap 'rm -rf "$travail"' EXIT
mkdir -p dist

# The bundles as they ship: stripped modules, plain permissions.
bundles="$travail/bundles"
mkdir -p "$bundles"
cp -R "$artefacts/VST3/Druvina.vst3" "$artefacts/LV2/Druvina.lv2" "$bundles/"
find "$bundles" -name '*.so' -exec strip --strip-unneeded --remove-section=.comment --remove-section=.note {} +
find "$bundles" -type d -exec chmod 755 {} +
find "$bundles" -type f -exec chmod 644 {} +
modules=("$bundles/Druvina.vst3/Contents/x86_64-linux/Druvina.so" "$bundles/Druvina.lv2/libDruvina.so")
ls "${modules[@]}" >/dev/null
# The VST3 factory presets (the LV2 ones are inside the bundle), in the folder the
# VST3 preset locations name by vendor and plug-in.
presets="$travail/presets"
mkdir -p "$presets"
cp -R "$artefacts/Presets/Bremoni" "$presets/"
find "$presets" -type d -exec chmod 755 {} +
find "$presets" -type f -exec chmod 644 {} +
ls "$presets/Bremoni/Druvina/"*.vstpreset >/dev/null

# --- the tarball ------------------------------------------------------------------
mkdir -p "$travail/$nom"
cp -R "$bundles/Druvina.vst3" "$bundles/Druvina.lv2" "$travail/$nom/"
cp -R "$presets/Bremoni" "$travail/$nom/presets-vst3"
cat > "$travail/$nom/install.sh" <<'TEXTE'
#!/bin/sh
# Installs Druvina's VST3 and LV2 bundles for this user (~/.vst3, ~/.lv2), or for
# every user with --system (/usr/local/lib/vst3, /usr/local/lib/lv2; run as root),
# and the VST3 factory presets where VST3 hosts look for them (~/.vst3/presets,
# /usr/local/share/vst3/presets). An older copy in the same place is replaced.
set -eu
ici=$(cd "$(dirname "$0")" && pwd)
case "${1:-}" in
    "") vst3="$HOME/.vst3" lv2="$HOME/.lv2" presets="$HOME/.vst3/presets" ;;
    --system) vst3=/usr/local/lib/vst3 lv2=/usr/local/lib/lv2 presets=/usr/local/share/vst3/presets ;;
    *) echo "usage: $0 [--system]" >&2; exit 2 ;;
esac
for paire in "Druvina.vst3 $vst3" "Druvina.lv2 $lv2"; do
    set -- $paire
    mkdir -p "$2"
    rm -rf "${2:?}/$1"
    cp -R "$ici/$1" "$2/"
    echo "Installed $2/$1"
done
mkdir -p "$presets/Bremoni"
rm -rf "$presets/Bremoni/Druvina"
cp -R "$ici/presets-vst3/Druvina" "$presets/Bremoni/"
echo "Installed $presets/Bremoni/Druvina"
TEXTE
chmod 755 "$travail/$nom/install.sh"
cat > "$travail/$nom/INSTALL" <<TEXTE
Druvina $version for Linux (x86-64, VST3 and LV2), by Bremoni

Install
  For yourself:       ./install.sh            (into ~/.vst3 and ~/.lv2)
  For every user:     sudo ./install.sh --system
                                              (into /usr/local/lib/vst3 and /usr/local/lib/lv2)
  Or copy the folders Druvina.vst3 and Druvina.lv2, whole, into one of those
  folders yourself. Then let your host rescan its plug-ins: Druvina is under
  Bremoni, in Fx / Dynamics.

Presets
  The factory presets come with both: inside Druvina.lv2 for LV2 hosts, and as
  .vstpreset files in presets-vst3/Druvina, which install.sh puts in
  ~/.vst3/presets/Bremoni/Druvina (or /usr/local/share/vst3/presets/Bremoni/Druvina).

Remove
  Delete Druvina.vst3 and Druvina.lv2 from the folders above.

Needs a 64-bit x86 Linux with glibc 2.31 or later (Debian 11, Ubuntu 20.04,
Fedora 32, RHEL/Rocky/Alma 9 and their successors), FreeType
(libfreetype.so.6) and, for the editor, an X11 session (or XWayland).
Everything else Druvina uses is inside the modules.
TEXTE
rm -f "dist/$nom.tar.gz"
tar -C "$travail" --owner=0 --group=0 --numeric-owner --sort=name -czf "dist/$nom.tar.gz" "$nom"

# --- the Debian package -------------------------------------------------------------
paquet="$travail/deb"
mkdir -p "$paquet/DEBIAN" "$paquet/usr/lib/vst3" "$paquet/usr/lib/lv2" "$paquet/usr/share/doc/druvina" \
    "$paquet/usr/share/vst3/presets"
cp -R "$bundles/Druvina.vst3" "$paquet/usr/lib/vst3/"
cp -R "$bundles/Druvina.lv2" "$paquet/usr/lib/lv2/"
cp -R "$presets/Bremoni" "$paquet/usr/share/vst3/presets/"

# What the modules need, from the symbols files of the Debian 11 libraries they
# were linked against (Debian 12's would ask for its own libc6: there libdl and
# libpthread are parts of libc 2.34).
shlibs="$racine/build-release-linux/shlibs"
rm -rf "$shlibs"
mkdir -p "$shlibs/debian"
printf 'Source: druvina\n\nPackage: druvina\nArchitecture: amd64\n' > "$shlibs/debian/control"
cp "${modules[0]}" "$shlibs/vst3.so"
cp "${modules[1]}" "$shlibs/lv2.so"
depends="$(bash "$racine/scripts/construire-release-linux.sh" --dans-racine \
    bash -c 'cd "$1" && dpkg-shlibdeps -O vst3.so lv2.so 2>/dev/null' - "$shlibs" | sed -n 's/^shlibs:Depends=//p')"
rm -rf "$shlibs"
[ -n "$depends" ] || { echo "dpkg-shlibdeps found no dependency" >&2; exit 1; }

date_source="${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct 2>/dev/null || date +%s)}"
cat > "$paquet/usr/share/doc/druvina/copyright" <<TEXTE
Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: Druvina
Source: https://bremoni.fr

Files: *
Copyright: $(date -u +%Y -d @"$date_source") Bremoni
License: GPL-3+
 The modules are built with JUCE 7.0.5 under the GPL, and contain static
 copies of libjpeg-turbo (IJG and BSD-3-clause), libpng (libpng licence) and
 zlib (zlib licence), from Debian's source packages.
 .
 On Debian systems, the complete text of the GNU General Public License
 version 3 can be found in "/usr/share/common-licenses/GPL-3".
TEXTE
cat > "$travail/changelog" <<TEXTE
druvina ($version) unstable; urgency=medium

  * Release $version.

 -- Bremoni <plugins@bremoni.fr>  $(date -R -u -d @"$date_source")
TEXTE
gzip -9n -c "$travail/changelog" > "$paquet/usr/share/doc/druvina/changelog.gz"
# The codecs are inside the modules on purpose: distributions differ in their
# libjpeg ABI (libjpeg.so.62 or .so.8), and a host may load libraries of its own.
# (lintian recognises the libpng and zlib copies; the libjpeg one it does not.)
mkdir -p "$paquet/usr/share/lintian/overrides"
for bibliotheque in libpng zlib; do
    for module in vst3/Druvina.vst3/Contents/x86_64-linux/Druvina.so lv2/Druvina.lv2/libDruvina.so; do
        echo "druvina: embedded-library $bibliotheque [usr/lib/$module]"
    done
done > "$paquet/usr/share/lintian/overrides/druvina"
find "$paquet/usr" -type d -exec chmod 755 {} +
find "$paquet/usr" -type f -exec chmod 644 {} +
taille="$(du -sk --apparent-size "$paquet/usr" | cut -f1)"
cat > "$paquet/DEBIAN/control" <<TEXTE
Package: druvina
Version: $version
Architecture: amd64
Maintainer: Bremoni <plugins@bremoni.fr>
Installed-Size: $taille
Depends: $depends
Section: sound
Priority: optional
Homepage: https://bremoni.fr
Description: transient shaper plug-in (VST3 and LV2)
 Druvina shapes the attack and the sustain of drums, bass, voices and
 any other track, with an automatic setting that listens to the sound.
 .
 This package installs the VST3 bundle in /usr/lib/vst3 and the LV2
 bundle in /usr/lib/lv2, where hosts look for them.
TEXTE
(cd "$paquet" && find usr -type f -exec md5sum {} + | sort -k2) > "$paquet/DEBIAN/md5sums"
chmod 644 "$paquet/DEBIAN/control" "$paquet/DEBIAN/md5sums"
deb="dist/druvina_${version}_amd64.deb"
rm -f "$deb"
dpkg-deb --root-owner-group -Zxz --build "$paquet" "$deb" >/dev/null

# lintian: no error (warnings are printed).
resultat=0
lintian --fail-on error "$deb" || resultat=$?
[ $resultat -eq 0 ] || { echo "lintian found errors in $deb" >&2; exit 1; }

ls -l "dist/$nom.tar.gz" "$deb"
echo "Depends: $depends"
