#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Renders a short demo into demo/: a synthesized sung melody in C major, its
# "3rd Harmony +3/+4" in "C  / Am" with the Classic and with the Natural
# voice, the same melody in "Keyboard-Force Mode" singing the notes of a
# small MIDI file as held, a three-part harmony of it spread across a stereo
# output, the same with Natural voices and a deeper voice on the octave
# below, and a choir that sings the tones of the chords a second MIDI file
# holds; each render comes with its pitch plot.
#
#   scripts/demo.sh BUILD_DIR
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:?usage: scripts/demo.sh BUILD_DIR}"
demo="$root/demo"

die() { echo "demo: $*" >&2; exit 1; }
command -v python3 >/dev/null || die "python3 is missing"

cmake --build "$build" -j"$(nproc)" --target mirovane-render
source "$build/artefacts.sh"
render="$render_tool"
[ -x "$render" ] || die "no mirovane-render in $build"
mkdir -p "$demo"

# The melody and the MIDI file come from one note list, so the keyboard line
# lines up with the sung notes. Standard library only.
python3 - "$demo" "$root/scripts" <<'PY'
import math, struct, sys, wave
sys.path.insert(0, sys.argv[2])
import smf

demo = sys.argv[1]
rate = 44100
beat = 0.5  # 120 bpm

# (sung note, held keyboard note, beats): a tune in C major and a line
# against it for the keyboard-driven voice.
notes = [(60, 67, 1), (64, 67, 1), (67, 74, 1.5), (69, 76, 0.5), (67, 74, 1), (65, 72, 1),
         (64, 72, 1), (62, 71, 1), (64, 72, 0.5), (65, 72, 0.5), (62, 71, 1), (60, 64, 2)]

def hz(note):
    return 440.0 * 2 ** ((note - 69) / 12)

# A sung "ah": a glottal-like source falling 12 dB per octave shaped by three
# vowel formants.
formants = [(730, 90, 1.0), (1090, 110, 0.5), (2440, 160, 0.25)]

def harmonic_gains(f0):
    gains = []
    k = 1
    while k * f0 < 5000:
        f = k * f0
        shape = sum(g / (1 + ((f - fc) / bw) ** 2) for fc, bw, g in formants)
        gains.append((k, (0.15 + shape) / k ** 2))
        k += 1
    total = sum(g for _, g in gains)
    return [(k, g / total) for k, g in gains]

samples = []
phase = 0.0
previous = hz(notes[0][0])
for sung, _, beats in notes:
    length = int(beats * beat * rate)
    target = hz(sung)
    gains = harmonic_gains(target)
    for i in range(length):
        t = i / rate
        # a short glide from the previous note, then vibrato that sets in
        glide = min(1.0, t / 0.04)
        base = previous * (target / previous) ** glide
        depth = 0.3 * min(1.0, max(0.0, (t - 0.15) / 0.25))  # semitones
        f = base * 2 ** (depth * math.sin(2 * math.pi * 5.5 * t) / 12)
        phase += 2 * math.pi * f / rate
        envelope = min(1.0, t / 0.03) * min(1.0, (length - i) / (0.06 * rate))
        samples.append(0.6 * envelope * sum(g * math.sin(k * phase) for k, g in gains))
    previous = target

frames = [struct.pack("<h", int(round(32767 * s))) for s in samples]
with wave.open(f"{demo}/melody.wav", "wb") as out:
    out.setnchannels(1)
    out.setsampwidth(2)
    out.setframerate(rate)
    out.writeframes(b"".join(frames))
# The same on both channels of a stereo file, for the voices placed across it.
with wave.open(f"{demo}/melody-stereo.wav", "wb") as out:
    out.setnchannels(2)
    out.setsampwidth(2)
    out.setframerate(rate)
    out.writeframes(b"".join(f + f for f in frames))

# Format 0, 480 ticks a quarter, the same tempo; each keyboard note is held
# while its sung note lasts.
tpq = 480
events = [(0, smf.tempo(beat))]
for _, held, beats in notes:
    events += [(0, [0x90, held, 96]), (int(beats * tpq), [0x80, held, 0])]
with open(f"{demo}/keyboard.mid", "wb") as out:
    out.write(smf.file(events, tpq))

# The chords under the tune, a bar of two beats each: C, G7 (no root), F, G,
# C; the choir's voices take their notes, the highest held last.
chords = [([60, 64, 67], 2), ([62, 65, 71], 2), ([65, 69, 72], 2), ([62, 67, 71], 2), ([60, 64, 67], 3)]
events = [(0, smf.tempo(beat))]
for chord, beats in chords:
    events += [(0, [0x90, note, 96]) for note in chord]
    events += [(int(beats * tpq) if i == 0 else 0, [0x80, note, 0]) for i, note in enumerate(chord)]
with open(f"{demo}/chords.mid", "wb") as out:
    out.write(smf.file(events, tpq))
PY

"$render" --pitch "3rd Harmony +3/+4" --key "C  / Am" --plot "$demo/harmony-3rd.png" \
    "$demo/melody.wav" "$demo/harmony-3rd.wav"
"$render" --pitch "3rd Harmony +3/+4" --key "C  / Am" --voice natural --plot "$demo/harmony-3rd-natural.png" \
    "$demo/melody.wav" "$demo/harmony-3rd-natural.wav"
"$render" --function "Keyboard-Force Mode" --voicing asheld --midi "$demo/keyboard.mid" \
    --plot "$demo/keyboard-force.png" "$demo/melody.wav" "$demo/keyboard-force.wav"
# One detector on the left channel, the voices placed across both.
"$render" --mono --pitch "3rd Harmony +3/+4" --interval2 "5th Harmony +6/+7" --key "C  / Am" --voice exact \
    --pan1 L40 --pan2 R40 --level2 -2 --blend 0.6 --plot "$demo/three-part.png" \
    "$demo/melody-stereo.wav" "$demo/three-part.wav"
# The octave below sung by a deeper voice: its formants 3 semitones down.
"$render" --mono --pitch "3rd Harmony +3/+4" --interval2 -12 --key "C  / Am" --voice natural --formant2 -3 \
    --pan1 L40 --pan2 R40 --level2 -2 --blend 0.6 --plot "$demo/three-part-deeper.png" \
    "$demo/melody-stereo.wav" "$demo/three-part-deeper.wav"
# Four voices sung as by four singers: each late by its own amount, its pitch
# wandering on its own.
"$render" --mono --pitch 0 --interval2 "3rd Harmony +3/+4" --interval3 "5th Harmony +6/+7" --interval4 -12 \
    --key "C  / Am" --voice natural --humanize 100 --pan2 L50 --pan3 R50 --level4 -4 --blend 0.5 \
    --plot "$demo/four-part-humanized.png" "$demo/melody-stereo.wav" "$demo/four-part-humanized.wav"
# The next chord tone above the melody, the one above that, and the next below.
"$render" --mono --function force --voicing chord --midi "$demo/chords.mid" --pitch +1 --interval2 +2 \
    --interval3 -1 --voice natural --pan2 L60 --pan3 R60 --blend 0.75 --plot "$demo/choir.png" \
    "$demo/melody-stereo.wav" "$demo/choir.wav"

echo "demo: melody        $demo/melody.wav"
echo "demo: keyboard line $demo/keyboard.mid"
echo "demo: 3rd harmony   $demo/harmony-3rd.wav  (plot $demo/harmony-3rd.png)"
echo "demo: natural voice $demo/harmony-3rd-natural.wav  (plot $demo/harmony-3rd-natural.png)"
echo "demo: keyboard      $demo/keyboard-force.wav  (plot $demo/keyboard-force.png)"
echo "demo: three parts   $demo/three-part.wav  (plot $demo/three-part.png)"
echo "demo: deeper bass   $demo/three-part-deeper.wav  (plot $demo/three-part-deeper.png)"
echo "demo: four singers  $demo/four-part-humanized.wav  (plot $demo/four-part-humanized.png)"
echo "demo: choir         $demo/choir.wav  (chords $demo/chords.mid, plot $demo/choir.png)"
