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
ecrire("fuzz_etat_druvina", "exposant", bloc_xml(XML.replace('value="37.0"', 'value="1e5888888988"')))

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
ecrire("fuzz_trames_lien", "exposant", trame(b'{"type":"regler","parametre":"mix","brut":1e5888888988}'))
ecrire("fuzz_trames_lien", "moins-final", trame(b'[-') + trame(b'[- \x00g{"a":[3]}'))
ecrire("fuzz_trames_lien", "moins-caractere", trame(b'{"type":-#' + b"3" * 18 + b'}'))
ecrire("fuzz_trames_lien", "coupee", trame(b'{"type":"regler","pa', 1000))


def bloc(nom, corps, longueur=None, ordre="<"):
    return nom + struct.pack(ordre + "I", len(corps) if longueur is None else longueur) + corps


def wav(canaux, taille_donnees, echantillons, extensible=False, avant_donnees=b""):
    fmt = struct.pack("<HHIIHH", 0xFFFE if extensible else 1, canaux, 48000, (48000 * 2 * canaux) & 0xFFFFFFFF,
                      (2 * canaux) & 0xFFFF, 16)
    if extensible:
        # cbSize, valid bits, channel mask, then the PCM sub-format GUID
        fmt += struct.pack("<HHI", 22, 16, 0) + bytes.fromhex("0100000000001000800000aa00389b71")
    corps = b"WAVE" + bloc(b"fmt ", fmt) + avant_donnees + bloc(b"data", echantillons, taille_donnees)
    return bloc(b"RIFF", corps)


def aiff(canaux, echantillons, avant_donnees=b""):
    # 48 kHz as an 80-bit extended float
    comm = struct.pack(">hIh", canaux, len(echantillons) // (2 * canaux), 16) + bytes.fromhex("400EBB80000000000000")
    corps = (b"AIFF" + bloc(b"COMM", comm, ordre=">") + avant_donnees
             + bloc(b"SSND", struct.pack(">II", 0, 0) + echantillons, ordre=">"))
    return bloc(b"FORM", corps, ordre=">")


son = b"".join(struct.pack("<hh", (i * 997) % 20000 - 10000, (i * 331) % 16000 - 8000) for i in range(64))


def etat_hote(texte_icomposant):
    xml = '<?xml version="1.0" encoding="UTF-8"?><VST3PluginState><IComponent>%s</IComponent></VST3PluginState>'
    return bloc_xml(xml % texte_icomposant)


ecrire("fuzz_fichiers_hote", "wav", b"\x00" + wav(2, len(son), son))
ecrire("fuzz_fichiers_hote", "wav-analyse", b"\x01" + wav(2, len(son), son))
ecrire("fuzz_fichiers_hote", "wav-65535-canaux", b"\x00" + wav(65535, 0xF0000000, bytes(512)))
ecrire("fuzz_fichiers_hote", "wav-4go", b"\x01" + wav(2, 0xF0000000, bytes(2048)))
ecrire("fuzz_fichiers_hote", "wav-extensible", b"\x01" + wav(2, len(son), son, extensible=True))
ecrire("fuzz_fichiers_hote", "wav-extensible-253-canaux", b"\x00" + wav(253, len(son), son, extensible=True))
ecrire("fuzz_fichiers_hote", "wav-bext-4go", b"\x00" + wav(2, len(son), son, avant_donnees=bloc(b"bext", b"", 0xFFFFFFF0)))
ecrire("fuzz_fichiers_hote", "aiff", b"\x01" + aiff(2, son))
ecrire("fuzz_fichiers_hote", "aiff-inst-4go", b"\x01" + aiff(2, son, bloc(b"INST", b"", 0xFFFFFFF0, ">")))
ecrire("fuzz_fichiers_hote", "etat", b"\x02" + etat_hote("16.QBAAAAAAAAAAAAAAAAAAAA"))
ecrire("fuzz_fichiers_hote", "etat-moins-1", b"\x02" + etat_hote("-1.AAAA"))
ecrire("fuzz_fichiers_hote", "etat-entite", b"\x02" + bloc_xml('<VST3PluginState><V>&</t/;x<?">?>VState></V></VST3PluginState>'))
ecrire("fuzz_fichiers_hote", "etat-enorme", b"\x02" + etat_hote("2000000000.AAAA"))
