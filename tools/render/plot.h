// SPDX-License-Identifier: AGPL-3.0-or-later
// The pitch picture: the detected pitch of the input, the pitch each voice
// aims at and the pitch it came out at, over time, on a semitone grid.
#pragma once

#include "pitchtrack.h"

#include <juce_graphics/juce_graphics.h>

#include <vector>

juce::Image drawPitchPlot(const std::vector<PitchPoint> &points, double duration, const juce::String &title);
