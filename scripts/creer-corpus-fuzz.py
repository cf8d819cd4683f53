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
# An instruction opened by "<?>" ends inside what looks like CDATA: the parser then meets one inside an element.
ecrire("fuzz_etat_druvina", "instruction-ouverte", bloc_xml("<??><?><![CDATA[?><DRUVINA><??>]]>"))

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


# Second round: shapes that reached past the first checks. RIFF chunks of even length,
# as the readers expect them (no pad byte is written).
def xml_druvina(enfants, racine="DRUVINA", attributs=""):
    return '<?xml version="1.0" encoding="UTF-8"?><%s%s>%s</%s>' % (racine, attributs, enfants, racine)


ecrire("fuzz_etat_druvina", "base64-attribut", bloc_xml(xml_druvina('<PARAM id="attaque" value="5"/>', attributs=' base64:a="-1."')))
ecrire("fuzz_etat_druvina", "base64-valeur", bloc_xml(xml_druvina('<PARAM id="attaque" base64:value="1000000000."/>')))
ecrire("fuzz_etat_druvina", "nan-autre-balise", bloc_xml(xml_druvina('<P id="attaque" value="nan"/><X id="sortie" value="inf"/>')))
ecrire("fuzz_etat_druvina", "attributs-en-trop", bloc_xml(xml_druvina(
    '<PARAM id="mix" value="20"/>', attributs="".join(' a%d="x"' % i for i in range(3000)))))
ecrire("fuzz_etat_druvina", "variantes", bloc_xml(xml_druvina(
    '<param id="attaque" value=" +2.5e1"/><!-- c --><PARAM id="sustain"/><PARAM id="mix" value="&#51;0"/>'
    '<PARAM id="mix" value="40"/><PARAM id="inconnu" value="1"/>', racine="druvina")))

ETAT_LV2 = ('@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n'
            '@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n'
            '@prefix state: <http://lv2plug.in/ns/ext/state#> .\n\n'
            '<>\n\ta pset:Preset ;\n\tlv2:appliesTo <https://bremoni.fr/plugins/druvina> ;\n'
            '\tstate:state [\n\t\t<https://bremoni.fr/plugins/druvina:StateString> "%s"\n\t] .\n')


def base64_juce(octets):
    # MemoryBlock::toBase64Encoding: the size, a point, then 6 bits a character, low bits first.
    alphabet = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"
    n = len(octets) * 8
    texte = []
    for i in range((n + 5) // 6):
        bits = 0
        for b in range(6):
            k = i * 6 + b
            if k < n and octets[k // 8] >> (k % 8) & 1:
                bits |= 1 << b
        texte.append(alphabet[bits])
    return "%d.%s" % (len(octets), "".join(texte))


etat_druvina = bloc_xml(XML)
ecrire("fuzz_etat_lv2", "bloc", b"\x00" + etat_druvina)
ecrire("fuzz_etat_lv2", "chaine", b"\x01" + base64_juce(etat_druvina).encode())
ecrire("fuzz_etat_lv2", "chaine-moins-1", b"\x01-1.AAAA")
ecrire("fuzz_etat_lv2", "chaine-enorme", b"\x01" + b"1000000000.AAAA")
ecrire("fuzz_etat_lv2", "base64-attribut", b"\x00" + bloc_xml(xml_druvina('<PARAM id="attaque" value="5"/>', attributs=' base64:a="-1."')))

ecrire("fuzz_fichiers_hote", "lv2", b"\x02" + (ETAT_LV2 % base64_juce(etat_druvina)).encode())
ecrire("fuzz_fichiers_hote", "lv2-sans-preset", b"\x02" + ('@prefix state: <http://lv2plug.in/ns/ext/state#> .\n'
       '<x> state:state [ <https://bremoni.fr/plugins/druvina:StateString> "%s" ] .\n' % base64_juce(etat_druvina)).encode())
ecrire("fuzz_fichiers_hote", "lv2-parentheses", b"\x02" + (ETAT_LV2 % base64_juce(etat_druvina)).encode() + b"<> <a> " + b"(" * 5000)
# An LV2 state with a truncated UTF-8 sequence: JUCE's text classes walked past its end.
ecrire("fuzz_fichiers_hote", "lv2-utf8-tronque", b"\x02" + (ETAT_LV2 % base64_juce(etat_druvina)).encode() + b"\xe2\x88")
ixml_profond = "<BWFXML>\n" + "<a>" * 3000 + "</a>" * 3000 + "</BWFXML>"
ecrire("fuzz_fichiers_hote", "wav-ixml-profond", b"\x00" + wav(2, len(son), son, avant_donnees=bloc(b"iXML", ixml_profond.encode())))
# An empty iXML chunk: its text reached the XML check as a null pointer.
ecrire("fuzz_fichiers_hote", "wav-ixml-vide", b"\x00" + wav(2, len(son), son, avant_donnees=bloc(b"iXML", b"")))
ecrire("fuzz_fichiers_hote", "wav-axml", b"\x01" + wav(2, len(son), son, avant_donnees=bloc(b"axml", b"<ebucore><a>x</a></ebucore>\n")))


def wav_flottant(bits, extensible):
    fmt = struct.pack("<HHIIHH", 0xFFFE if extensible else 3, 2, 48000, 48000 * 2 * bits // 8, 2 * bits // 8, bits)
    if extensible:
        fmt += struct.pack("<HHI", 22, bits, 3) + bytes.fromhex("0300000000001000800000aa00389b71")
    return bloc(b"RIFF", b"WAVE" + bloc(b"fmt ", fmt) + bloc(b"data", son))


ecrire("fuzz_fichiers_hote", "wav-flottant-16-extensible", b"\x00" + wav_flottant(16, True))
ecrire("fuzz_fichiers_hote", "wav-flottant-16", b"\x01" + wav_flottant(16, False))
ecrire("fuzz_fichiers_hote", "aiff-mark-65535", b"\x01" + aiff(2, son, bloc(b"MARK", struct.pack(">H", 65535) + bytes(6), ordre=">")))
ecrire("fuzz_fichiers_hote", "aiff-comt-65535", b"\x01" + aiff(2, son, bloc(b"COMT", struct.pack(">H", 65535) + bytes(6), ordre=">")))
ecrire("fuzz_fichiers_hote", "aiff-mark", b"\x01" + aiff(2, son, bloc(b"MARK", struct.pack(">HHIB", 1, 1, 0, 1) + b"a", ordre=">")))
# Category tags padded to 50 bytes, then one that runs to the chunk's end.
tags = b"".join(t.ljust(50, b"\x00") for t in (b"Drums", b"Rock/Blues"))
ecrire("fuzz_fichiers_hote", "aiff-cate", b"\x01" + aiff(2, son, bloc(b"cate", bytes(4) + tags, ordre=">")))
ecrire("fuzz_fichiers_hote", "aiff-cate-tronque", b"\x01" + aiff(2, son, bloc(b"cate", bytes(4) + tags + b"Kit", ordre=">")))

# A rate (double), a block size (int), a channel byte, then samples.
for nom, frequence, taille_bloc in (("48k", 48000.0, 512), ("4e8", 4.0e8, 512), ("nan", float("nan"), 64),
                                    ("moins", -44100.0, 0), ("bloc-enorme", 96000.0, 99999999),
                                    ("minuscule", 5e-324, 1)):
    ecrire("fuzz_preparation", nom, struct.pack("<di", frequence, taille_bloc) + b"\x01"
           + b"".join(struct.pack("<f", ((i * 37) % 200 - 100) / 100.0) for i in range(256)))

# Console lines of the leader: sound commands, and the numbers it once misread.
for nom, ligne in (("liste", "liste"), ("quitter", "quitter"), ("valeur", "regler - attaque valeur 0.25"),
                   ("brut", "regler 3fa attaque brut -12.5e0"), ("brut-1e100", "regler - attaque brut 1e100"),
                   ("brut-1e-300", "regler - attaque brut 1e-300"), ("brut-hexa", "regler - attaque brut 0x10"),
                   ("brut-suffixe", "regler - attaque brut 12abc"), ("valeur-negative", "regler - attaque valeur -5"),
                   ("trop-long", "regler - attaque brut 1 2"), ("controle", "regler \x1b[2J attaque brut \x07")):
    ecrire("fuzz_console_meneur", nom, ligne.encode("utf-8"))

# The VST3 controller's conversions: a parameter byte (high bit: an ID from the next
# four bytes), a value (double), then a UTF-16 text; the texts that once read as NaN.
for nom, parametre, valeur, texte in (("attaque-25", 0, 0.625, "+25"), ("sortie-db", 4, 0.5, "-6.0 dB"),
                                      ("focus-low", 3, 0.5, "Low"), ("nan-texte", 1, 0.0, "nan"),
                                      ("nan-valeur", 2, float("nan"), "50"), ("inf", 5, float("inf"), "inf"),
                                      ("vide", 6, -1.0, ""), ("mot", 0, 2.0, "abc"), ("id-inconnu", 0x80, 0.5, "12"),
                                      ("moins-unicode", 1, 1e-300, "\u221215")):
    ecrire("fuzz_conversions_vst3", nom, bytes([parametre]) + struct.pack("<d", valeur) + texte.encode("utf-16-le"))
