// SPDX-License-Identifier: AGPL-3.0-or-later
// The pitch over time: what the engine detects in the input, the pitch its
// voice aims at, and the voice's own pitch measured in the output. Only clear
// periods count, and nothing from the detector's warm-up.
#pragma once

#include "engine/channel.h"

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

// One reading per block, taken after it, in Hz; 0 where no clear pitch was
// heard, or where a voice is silent.
struct PitchPoint {
    double time;
    double detected;             // the first engine's estimate of the input
    bool below;                  // whether the input lay below the Range's lowest note
    double target[maxvoices];    // the pitch each of its voices aims at
    double voice[maxvoices];     // each voice's pitch measured in its output
};

// Equal-tempered note number (A4 = 69) and the nearest note's name ("A4").
double midiNote(double hz);
juce::String noteName(double hz);

// The engine's latest estimate when its period was clear, else 0.
double clearPitch(const pdetector &detector);

// Seconds after the start in which the engine's detection window still holds
// the silence it starts from: its estimates there are guesses.
double warmup(const pdetector &detector);

// Measures the voice alone, (output - (1 - blend) input) / blend, with the
// engine's own period estimate over the latest window of it.
class VoiceMeter {
public:
    explicit VoiceMeter(double rate);
    VoiceMeter(const VoiceMeter &) = delete;
    VoiceMeter &operator=(const VoiceMeter &) = delete;

    // One block of the first channel: its input and its output.
    void push(const float *in, const float *out, double blend, int n);
    // Of the latest window: 0 while it is unclear or not yet all voice.
    double pitch();

private:
    pdetector detector;
    std::vector<double> window;  // the latest voice samples, oldest first
    juce::int64 pushed = 0;
    juce::int64 firstsound = -1;
};

// The value a share p (0 to 1) of the sorted values lies below, by nearest rank.
double percentile(const std::vector<double> &sorted, double p);

// Percentiles of the clear readings of the input: a stray octave or a
// consonant's guess does not move them.
struct PitchRange {
    double low, median, high;  // Hz: the 5th, 50th and 95th percentile
    double share;              // of all readings, the clear ones
};
// Of all readings, those of a note below the Range's lowest.
double belowShare(const std::vector<PitchPoint> &points);

std::optional<PitchRange> detectedRange(const std::vector<PitchPoint> &points);
