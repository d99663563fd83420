#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Renders the comparison material into OUTDIR: sustained notes and two short
# melodies from the General MIDI sound font, band-limited harmonic tones,
# speech and sung vowels, all mono 16-bit WAV at 44.1 kHz. OUTDIR/manifest.tsv
# names the MIDI note of every stretch (file, kind, note, start s, end s;
# speech has no note, and the vowels' notes are the pitches asked for, which
# espeak-ng sings some 10 Hz flat).
set -euo pipefail

out="${1:?usage: make-material.sh OUTDIR}"
sf2=/usr/share/sounds/sf2/FluidR3_GM.sf2
for tool in fluidsynth sox espeak-ng python3; do
    command -v "$tool" >/dev/null || { echo "make-material: $tool is missing (run scripts/setup.sh)" >&2; exit 1; }
done
[ -f "$sf2" ] || { echo "make-material: $sf2 is missing (run scripts/setup.sh)" >&2; exit 1; }

mkdir -p "$out"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
manifest="$out/manifest.tsv"
printf '# file\tkind\tnote\tstart\tend\n' > "$manifest"

# Mono, 16 bit, 44.1 kHz, peak at -3 dBFS; extra sox effects may follow.
finish() {
    local in="$1" name="$2"
    shift 2
    sox "$in" -r 44100 -b 16 "$out/$name" remix - "$@" gain -n -3
}

# MIDI files and their manifest lines. Reverb and chorus stay off in the
# synthesizer, so every stretch holds one note only.
python3 - "$work" "$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)" >> "$manifest" <<'PY'
import sys
sys.path.insert(0, sys.argv[2])
import smf

work = sys.argv[1]
lead, tail = 0.2, 0.8  # seconds of silence before the first and after the last note
ticks = 960            # per second: 480 per beat at the default 120 beats per minute

# name, General MIDI program (0-based), notes, seconds per note, seconds between starts
sustained = [
    ("contrabass", 43, [33, 36, 40, 45]),
    ("cello", 42, [38, 43, 50, 57]),
    ("guitar", 24, [40, 47, 55, 64]),
    ("choir", 52, [45, 52, 59, 67]),
    ("oohs", 53, [48, 55, 62, 69]),
    ("altosax", 65, [49, 56, 63, 70]),
    ("trumpet", 56, [55, 62, 69, 76]),
    ("violin", 40, [60, 67, 74, 81]),
    ("flute", 73, [62, 70, 77, 83]),
]
songs = [
    ("melody-flute", 73, [72, 74, 76, 77, 79, 79, 77, 76, 74, 72], 0.45, 0.45),
    ("melody-cello", 42, [43, 47, 50, 55, 50, 47, 43, 38], 0.5, 0.5),
]
pieces = [("notes-" + name, "note", program, notes, 1.6, 2.2) for name, program, notes in sustained]
pieces += [(name, "melody", program, notes, length, step) for name, program, notes, length, step in songs]


def midifile(program, notes):
    timed = []
    for note, start, end in notes:
        timed.append((round(start * ticks), 1, bytes([0x90, note, 100])))
        timed.append((round(end * ticks), 0, bytes([0x80, note, 0])))
    timed.sort()  # a note off before a note on at the same tick
    events = [(0, [0xC0, program])]
    now = 0
    for tick, _, message in timed:
        events.append((tick - now, message))
        now = tick
    return smf.file(events)


with open(f"{work}/renders.txt", "w") as renders:
    for name, kind, program, notes, length, step in pieces:
        timed = [(note, lead + i * step, lead + i * step + length) for i, note in enumerate(notes)]
        with open(f"{work}/{name}.mid", "wb") as f:
            f.write(midifile(program, timed))
        renders.write(f"{name} {timed[-1][2] + tail:.3f}\n")
        for note, start, end in timed:
            print(f"{name}.wav\t{kind}\t{note}\t{start:.3f}\t{end:.3f}")

# Harmonic tones: partials at 1/k below 10 kHz, 1.6 s each, 2.2 s apart, to be
# joined behind the same lead of silence.
with open(f"{work}/tones.txt", "w") as tones:
    for i, note in enumerate([34, 46, 58, 65, 77]):
        freq = 440 * 2 ** ((note - 69) / 12)
        ks = [k for k in range(1, 11) if k * freq < 10000]
        partials = " ".join(f"sine {k * freq:.4f}" for k in ks)
        mix = ",".join(f"{k}v{1 / k:.4f}" for k in ks)
        tones.write(f"{note}\t{partials}\t{mix}\n")
        start = lead + i * 2.2
        print(f"tones.wav\ttone\t{note}\t{start:.3f}\t{start + 1.6:.3f}")
PY

while read -r name seconds; do
    fluidsynth -ni -q -R 0 -C 0 -g 0.5 -F "$work/$name.wav" -r 44100 "$sf2" "$work/$name.mid" >/dev/null
    finish "$work/$name.wav" "$name.wav" trim 0 "$seconds"
done < "$work/renders.txt"

# Harmonic tones, one after another.
sox -n -r 44100 -b 16 -c 1 "$work/lead.wav" trim 0 0.2
tones=("$work/lead.wav")
while IFS=$'\t' read -r note partials mix; do
    # shellcheck disable=SC2086 # partials is a list of sox synth arguments
    sox -n -r 44100 -b 16 "$work/tone-$note.wav" synth 1.6 $partials remix "$mix" fade 0.005 1.6 0.02 pad 0 0.6
    tones+=("$work/tone-$note.wav")
done < "$work/tones.txt"
sox "${tones[@]}" "$work/tones.wav"
finish "$work/tones.wav" tones.wav

# Speech: a low and a high voice, from 22.05 kHz up to 44.1 kHz.
speak() {
    local name="$1" voice="$2" text="$3"
    espeak-ng -v "$voice" -s 150 -w "$work/$name.wav" "$text"
    finish "$work/$name.wav" "$name.wav" pad 0.2 0.5
    printf '%s.wav\tspeech\t-\t-\t-\n' "$name" >> "$manifest"
}
speak speech-low en-us "A harmony voice should follow the singer without delay, and stay in tune."
speak speech-high en-us+f3 "The quick brown fox jumps over the lazy dog, then sings a little higher."

# Sung vowels: espeak-ng holding a, i and u on one pitch, a piece for each
# pitch. espeak-ng reads voices from its data folder only, so it gets a
# private one: links to its own, plus voices whose pitch range is nil.
data="$(espeak-ng --version | sed -n 's/.*Data at: //p')"
[ -d "$data/voices" ] || { echo "make-material: no espeak-ng data at '$data'" >&2; exit 1; }
tree="$work/espeak/espeak-ng-data"
mkdir -p "$tree/voices/sung"
for entry in "$data"/*; do
    [ "$(basename "$entry")" = voices ] || ln -s "$entry" "$tree/"
done
for entry in "$data"/voices/*; do
    ln -s "$entry" "$tree/voices/"
done
sox -n -r 22050 -b 16 -c 1 "$work/vowel-gap.wav" trim 0 0.6
sox -n -r 22050 -b 16 -c 1 "$work/vowel-lead.wav" trim 0 0.2
for pitch in "45 110" "57 220" "64 330"; do
    read -r note hz <<< "$pitch"
    printf 'name sung%s\nlanguage en-us\npitch %s %s\n' "$hz" "$hz" "$hz" > "$tree/voices/sung/sung$hz"
    parts=("$work/vowel-lead.wav")
    at=0.2
    for vowel in A i u; do
        espeak-ng --path="$work/espeak" -v "sung/sung$hz" -s 80 -w "$work/raw.wav" "[[$vowel:::::::::::::::]]"
        # Only the vowel: espeak-ng's own silence trimmed at both ends.
        sox "$work/raw.wav" "$work/vowel-$hz-$vowel.wav" silence 1 0.01 1% reverse silence 1 0.01 1% reverse
        length="$(soxi -D "$work/vowel-$hz-$vowel.wav")"
        end="$(awk -v at="$at" -v seconds="$length" 'BEGIN { printf "%.3f", at + seconds }')"
        printf 'vowels-%s.wav\tvowel\t%s\t%.3f\t%s\n' "$hz" "$note" "$at" "$end" >> "$manifest"
        at="$(awk -v end="$end" 'BEGIN { printf "%.3f", end + 0.6 }')"
        parts+=("$work/vowel-$hz-$vowel.wav" "$work/vowel-gap.wav")
    done
    sox "${parts[@]}" "$work/vowels-$hz.wav"
    finish "$work/vowels-$hz.wav" "vowels-$hz.wav" pad 0 0.2
done

echo "make-material: $(($(wc -l < "$manifest") - 1)) stretches in $out"
