// SPDX-License-Identifier: AGPL-3.0-or-later
// How the knobs' values read, for the host's parameters and the editor alike.
#pragma once

#include <juce_core/juce_core.h>

// "+0.50", "-1.00": a sign before positive values.
juce::String signedtext(double v, int decimals);
// "-12.0 dB"; the bottom of the Level range is silence, "-inf dB".
juce::String leveltext(double db);
double levelvalue(const juce::String &text);
// "L50", "C", "R100": how far toward one side, in percent.
juce::String pantext(double pan);
double panvalue(const juce::String &text);
// "+3.0 st", "0.0 st", "-4.0 st": a Formant on its grid, in tenths of a
// semitone.
juce::String formanttext(double semitones);
double formantvalue(const juce::String &text);
