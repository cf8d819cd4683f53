#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets (tests/fuzz/corpus/<target>/): sound
inputs of each reader, and the hostile inputs that once crashed or exhausted it.
Deterministic; run from anywhere:  python3 scripts/creer-corpus-fuzz.py"""
import os
import struct

ICI = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "fuzz", "corpus")


def ecrire(cible, nom, octets):
    dossier = os.path.join(ICI, cible)
    os.makedirs(dossier, exist_ok=True)
    with open(os.path.join(dossier, nom), "wb") as f:
        f.write(octets)


def entier_compresse(n):
    if n == 0:
        return b"\x00"
    corps = struct.pack("<I", n).rstrip(b"\x00")
    return bytes([len(corps)]) + corps


def bloc_xml(xml):
    texte = xml.encode("utf-8")
    return b"VC2!" + struct.pack("<i", len(texte)) + texte + b"\x00"


PARAMS = [("attaque", "37.0"), ("sustain", "-64.0"), ("vitesse", "12.0"), ("focus", "2.0"),
          ("sortie", "-7.3"), ("mix", "41.0"), ("clip", "1.0")]
XML = '<?xml version="1.0" encoding="UTF-8"?><DRUVINA>' + "".join(
    '<PARAM id="%s" value="%s"/>' % p for p in PARAMS) + "</DRUVINA>"
PROFOND = '<DRUVINA><PARAM id="attaque" value="5"/>' + "<a>" * 5000 + "</a>" * 5000 + "</DRUVINA>"

# The wrapper's trailer: a zero, a ValueTree "JUCEPrivateData" {Bypass}, its size, the identifier.
def arbre_bypass(variante, nb_proprietes=1):
    return (b"JUCEPrivateData\x00" + entier_compresse(nb_proprietes) + b"Bypass\x00" + variante
            + entier_compresse(0))


def composant(bloc, arbre, taille=None):
    return bloc + b"\x00" * 8 + arbre + struct.pack("<Q", len(arbre) if taille is None else taille) + b"JUCEPrivateData"


FAUX = b"\x01\x01\x03"
CENT_MILLIONS = b"\x01\x06\x07" + b"\x04" + struct.pack("<I", 100000000)

ecrire("fuzz_etat_druvina", "etat", bloc_xml(XML))
ecrire("fuzz_etat_druvina", "profond", bloc_xml(PROFOND))

ecrire("fuzz_etat_vst3", "etat", composant(bloc_xml(XML), arbre_bypass(FAUX)))
ecrire("fuzz_etat_vst3", "remorque-7fffffff", composant(bloc_xml(XML), arbre_bypass(FAUX), 0x7FFFFFFF))
ecrire("fuzz_etat_vst3", "bypass-tableau", composant(bloc_xml(XML), arbre_bypass(CENT_MILLIONS)))
ecrire("fuzz_etat_vst3", "nb-proprietes", composant(bloc_xml(XML), arbre_bypass(FAUX, 0x7FFFFFFF)))
ecrire("fuzz_etat_vst3", "profond", composant(bloc_xml(PROFOND), arbre_bypass(FAUX)))


def trame(charge, annonce=None):
    return struct.pack("<II", 0x4252454D, len(charge) if annonce is None else annonce) + charge


ecrire("fuzz_trames_lien", "regler",
       trame(b'{"type":"regler","parametre":"attaque","brut":25}')
       + trame(b'{"type":"regler","parametre":"focus","valeur":0.5}') + trame(b'{"type":"bienvenue"}'))
ecrire("fuzz_trames_lien", "profond", trame(b"[" * 4000) + trame(b'{"a":' * 2000))
ecrire("fuzz_trames_lien", "coupee", trame(b'{"type":"regler","pa', 1000))


def wav(canaux, taille_donnees, echantillons):
    fmt = struct.pack("<HHIIHH", 1, canaux, 48000, (48000 * 2 * canaux) & 0xFFFFFFFF, (2 * canaux) & 0xFFFF, 16)
    return (b"RIFF" + struct.pack("<I", 36 + len(echantillons)) + b"WAVEfmt " + struct.pack("<I", 16) + fmt
            + b"data" + struct.pack("<I", taille_donnees) + echantillons)


son = b"".join(struct.pack("<hh", (i * 997) % 20000 - 10000, (i * 331) % 16000 - 8000) for i in range(64))


def etat_hote(texte_icomposant):
    xml = '<?xml version="1.0" encoding="UTF-8"?><VST3PluginState><IComponent>%s</IComponent></VST3PluginState>'
    return bloc_xml(xml % texte_icomposant)


ecrire("fuzz_fichiers_hote", "wav", b"\x00" + wav(2, len(son), son))
ecrire("fuzz_fichiers_hote", "wav-analyse", b"\x01" + wav(2, len(son), son))
ecrire("fuzz_fichiers_hote", "wav-65535-canaux", b"\x00" + wav(65535, 0xF0000000, bytes(512)))
ecrire("fuzz_fichiers_hote", "wav-4go", b"\x01" + wav(2, 0xF0000000, bytes(2048)))
ecrire("fuzz_fichiers_hote", "etat", b"\x02" + etat_hote("16.QBAAAAAAAAAAAAAAAAAAAA"))
ecrire("fuzz_fichiers_hote", "etat-moins-1", b"\x02" + etat_hote("-1.AAAA"))
ecrire("fuzz_fichiers_hote", "etat-enorme", b"\x02" + etat_hote("2000000000.AAAA"))
