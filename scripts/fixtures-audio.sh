#!/bin/sh
# Builds the short real recordings used by the tests: tests/fixtures/*.wav,
# 48 kHz, 16-bit, 4 s each (mono except the full kit loop, stereo).
#   kick, caisse, charley, batterie: recorded drum samples of hydrogen-data (GMRockKit)
#   basse, piano: a small MIDI file rendered by fluidsynth with the FluidR3 GM sound font
#   voix: French speech by espeak-ng
# Needs the Debian packages: sox hydrogen-data fluidsynth fluid-soundfont-gm espeak-ng python3
set -eu

ICI=$(cd "$(dirname "$0")/.." && pwd)
SORTIE="$ICI/tests/fixtures"
KIT=/usr/share/hydrogen/data/drumkits/GMRockKit
FONTE=/usr/share/sounds/sf2/FluidR3_GM.sf2
TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT

for f in "$KIT/Kick-Hard.wav" "$FONTE"; do
    [ -r "$f" ] || { echo "missing $f (install hydrogen-data fluid-soundfont-gm)" >&2; exit 1; }
done
for p in sox fluidsynth espeak-ng python3; do
    command -v "$p" >/dev/null || { echo "missing program $p" >&2; exit 1; }
done
mkdir -p "$SORTIE"

# -D: no dither, so the output does not depend on a random seed.
SOX="sox -D -V1"
FMT="-r 48000 -b 16 -e signed-integer"

# One hit placed at an offset inside a silent slot of a given length (seconds), mono 48 kHz float.
coup() { # coup SAMPLE OFFSET LONGUEUR SORTIE [GAIN_DB]
    $SOX "$KIT/$1.wav" -r 48000 -c 1 -e floating-point -b 32 "$4" gain "${5:-0}" pad "$2" "$3" trim 0 "$3"
}

# Kick: quarter notes at 120 BPM, alternating two recorded velocities.
coup Kick-Hard 0 0.5 "$TMP/k1.wav"
coup Kick-Med 0 0.5 "$TMP/k2.wav"
$SOX "$TMP/k1.wav" "$TMP/k2.wav" "$TMP/kmes.wav"
$SOX "$TMP/kmes.wav" $FMT "$SORTIE/kick.wav" repeat 3 gain -n -1

# Snare: backbeat (beats 2 and 4) at 120 BPM.
coup Snare-Hard 0.5 1.0 "$TMP/s1.wav"
coup Snare-Med 0.5 1.0 "$TMP/s2.wav"
$SOX "$TMP/s1.wav" "$TMP/s2.wav" "$TMP/smes.wav"
$SOX "$TMP/smes.wav" $FMT "$SORTIE/caisse.wav" repeat 1 gain -n -1

# Closed hi-hat: eighth notes, accents on the beat.
coup HatClosed-Hard 0 0.25 "$TMP/h1.wav"
coup HatClosed-Soft 0 0.25 "$TMP/h2.wav"
$SOX "$TMP/h1.wav" "$TMP/h2.wav" "$TMP/hmes.wav"
$SOX "$TMP/hmes.wav" $FMT "$SORTIE/charley.wav" repeat 7 gain -n -1

# Full kit, one 2 s bar repeated: kick on 1 and the "and" of 3, snare on 2 and 4,
# hi-hat eighths; kick and snare centred, hi-hat a little to the right.
coup Kick-Hard 0 2 "$TMP/bk1.wav"
coup Kick-Med 1.25 2 "$TMP/bk2.wav"
coup Snare-Hard 0.5 2 "$TMP/bs1.wav"
coup Snare-Hard 1.5 2 "$TMP/bs2.wav"
$SOX "$TMP/hmes.wav" "$TMP/bh.wav" repeat 3
$SOX -m "$TMP/bk1.wav" "$TMP/bk2.wav" "$TMP/bs1.wav" "$TMP/bs2.wav" "$TMP/centre.wav"
$SOX "$TMP/centre.wav" -c 2 "$TMP/centre2.wav" remix 1v0.7 1v0.7
$SOX "$TMP/bh.wav" -c 2 "$TMP/hat2.wav" remix 1v0.35 1v0.55
$SOX -m "$TMP/centre2.wav" "$TMP/hat2.wav" "$TMP/bmes.wav"
$SOX "$TMP/bmes.wav" $FMT "$SORTIE/batterie.wav" repeat 1 gain -n -1

# Bass and piano: a tiny type-0 MIDI file written by hand, rendered dry.
cat > "$TMP/midi.py" <<'PY'
import struct, sys

def vlq(n):
    out = [n & 0x7F]
    n >>= 7
    while n:
        out.insert(0, (n & 0x7F) | 0x80)
        n >>= 7
    return bytes(out)

def piste(programme, notes):
    # notes: (start_tick, length_ticks, [pitches], velocity); 480 ticks per quarter, 120 BPM
    ev = [(0, bytes([0xFF, 0x51, 0x03]) + (500000).to_bytes(3, "big")),
          (0, bytes([0xC0, programme]))]
    for debut, duree, hauteurs, vel in notes:
        for h in hauteurs:
            ev.append((debut, bytes([0x90, h, vel])))
            ev.append((debut + duree, bytes([0x80, h, 0])))
    ev.sort(key=lambda e: (e[0], e[1][0] != 0xFF, e[1][0] == 0x90))
    data, t = b"", 0
    for tick, msg in ev:
        data += vlq(tick - t) + msg
        t = tick
    data += vlq(480) + bytes([0xFF, 0x2F, 0x00])
    return b"MThd" + struct.pack(">IHHH", 6, 0, 1, 480) + b"MTrk" + struct.pack(">I", len(data)) + data

q = 480
basse = []  # eighth-note line E1..A1, slightly detached
for i, h in enumerate([28, 28, 40, 28, 31, 33, 28, 35] * 2):
    basse.append((i * q // 2, q // 2 - 40, [h], 100 if i % 2 == 0 else 85))
piano = []  # four chords, a half note each, with a melody note on top
for i, accord in enumerate([[48, 55, 60, 64, 72], [45, 52, 57, 60, 69], [41, 48, 53, 57, 65], [43, 50, 55, 59, 67]]):
    piano.append((i * 2 * q, 2 * q - 60, accord, 90))
open(sys.argv[1], "wb").write(piste(33, basse))
open(sys.argv[2], "wb").write(piste(0, piano))
PY
python3 "$TMP/midi.py" "$TMP/basse.mid" "$TMP/piano.mid"
for nom in basse piano; do
    fluidsynth -q -ni -R 0 -C 0 -g 0.6 -r 48000 -F "$TMP/$nom-brut.wav" "$FONTE" "$TMP/$nom.mid" >/dev/null 2>&1
done
$SOX "$TMP/basse-brut.wav" $FMT -c 1 "$SORTIE/basse.wav" trim 0 4 gain -n -1
$SOX "$TMP/piano-brut.wav" $FMT -c 2 "$SORTIE/piano.wav" trim 0 4 gain -n -1

# Speech.
espeak-ng -v fr -s 150 -w "$TMP/voix-brut.wav" \
    "Bonjour à tous, voici un court essai de voix parlée, pour écouter la machine réagir à la parole."
$SOX "$TMP/voix-brut.wav" $FMT -c 1 "$TMP/voix48.wav" gain -n -1
$SOX "$TMP/voix48.wav" "$SORTIE/voix.wav" trim 0 4 pad 0 4 trim 0 4

for f in kick caisse charley batterie basse piano voix; do
    printf '%-10s %s\n' "$f" "$(soxi -d "$SORTIE/$f.wav") $(soxi -c "$SORTIE/$f.wav") ch $(soxi -r "$SORTIE/$f.wav") Hz"
done
