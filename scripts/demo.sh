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

# The melody and its MIDI files.
python3 "$root/scripts/demo_material.py" "$demo"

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
