// SPDX-License-Identifier: AGPL-3.0-or-later
// The editor's five pictures, drawn at any scale with JUCE's software
// renderer and no randomness. At scale 1 they are the files in Resources/
// (tools/artwork writes them, byte for byte on the same fonts); the editor
// draws them again at its own size, so they stay crisp at every size.
#pragma once

#include <juce_graphics/juce_graphics.h>

namespace partwork {

// A length of the 100 % editor at scale: every picture and control rounds
// it this way, so a picture always fills the control that shows it.
int scaled(int length, double scale);

juce::Image panel(double scale);      // 600 x 400 at scale 1
juce::Image knobstrip(double scale);  // 91 square frames of 60, one under the other
juce::Image notestrip(double scale);  // 1820 x 28: an octave, A to A, 140 per semitone
juce::Image glass(double scale);      // 144 x 32: the tuner's bezel and marker
juce::Image voices(double scale);     // 600 x 260: the tray under the panel

}  // namespace partwork
