#!/usr/bin/env python3
# SPDX-License-Identifier: AGPL-3.0-or-later
"""The demo's material: a synthesized sung melody in C major (mono, and the
same on both channels of a stereo file), a MIDI file with a line for the
keyboard-driven voice and one with the chords under the tune. The melody and
the MIDI files come from one note list, so the keyboard line lines up with
the sung notes. Standard library only.

    demo_material.py DIR
"""
import math
import struct
import sys
import wave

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
