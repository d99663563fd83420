// SPDX-License-Identifier: AGPL-3.0-or-later
// The pitch picture: the detected pitch of the input and the target pitch of
// the harmony voice over time.
#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

// One reading per block, taken after it: the first engine's detected pitch
// and the pitch its voice aims at, in Hz.
struct PitchPoint {
    double time;
    double detected;
    double target;
};

// The engine reports 0, or an absurdly high value, while it hears no pitch.
inline bool isPitch(double hz) { return hz > 0.0 && hz <= 5000.0; }

// Nearest equal-tempered note, e.g. "A4" for 440 Hz.
juce::String noteName(double hz);

juce::Image drawPitchPlot(const std::vector<PitchPoint> &points, double duration, const juce::String &title);
