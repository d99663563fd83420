// SPDX-License-Identifier: AGPL-3.0-or-later
// The harmony rule: from the mode, the detected note and the held notes to
// the ratio one voice shifts by.
#pragma once

#include <cstdint>

// What the ratio follows.
enum : int32_t {
    pfxmode_fixed = 0,     // semitones
    pfxmode_harmony = 1,   // detected pitch class through pharmonies
    pfxmode_keymodu = 2,   // semitones plus the held note
    pfxmode_keyforce = 3,  // from the detected pitch class to the held note's class
    pfxmode_asheld = 4,    // from the detected note to the held note itself
    pfxmode_chord = 5,     // from the detected note to a tone of the held chord
};

// Frequency ratios of 1 ... 12 equal-tempered semitones.
inline constexpr double pscales[12] = {
    1.0594630943593, 1.1224620483094, 1.1892071150027, 1.2599210498949,
    1.33483985417,   1.4142135623731, 1.4983070768767, 1.5874010519682,
    1.6817928305074, 1.7817974362807, 1.8877486253634, 2.0,
};

// Harmony rows (2nd ... 7th) by pitch class counted from A in the reference
// key "C  / Am"; each entry indexes pscales.
inline constexpr int32_t pharmonies[6][12] = {
    {1, 1, 2, 1, 1, 1, 1, 2, 1, 1, 1, 1},
    {2, 2, 2, 3, 3, 2, 2, 2, 3, 3, 3, 3},
    {4, 4, 4, 4, 4, 4, 4, 4, 3, 3, 3, 3},
    {6, 6, 5, 6, 6, 6, 6, 6, 6, 6, 6, 6},
    {7, 7, 7, 8, 8, 8, 8, 7, 8, 8, 8, 8},
    {9, 9, 9, 10, 10, 9, 9, 9, 10, 10, 9, 9},
};

// One voice's rule, as the owner sets it between blocks (keynote also from
// the MIDI of each block).
struct pharmony {
    int32_t mode = pfxmode_fixed;
    int32_t harmonyrow = -1;  // pharmonies row in pfxmode_harmony
    int32_t keyshift = 0;     // 12 - the key's index
    int32_t semitones = -1;
    double detune = 0.0;      // semitones, -1 ... +1
    double keynote = 0.0;     // the held note's class counted from C, plus the pitch wheel
    double held = 0.0;        // pfxmode_asheld: the held note itself, in MIDI notes, the wheel included
    int32_t chord = 0;        // pfxmode_chord: the held pitch classes, bit c for c semitones above C
    double wheel = 0.0;       // pfxmode_chord: the pitch wheel, in semitones

    // The ratio for pitch class w (0 = A ... 11 = G#), detune included, in
    // the modes that follow the class alone.
    double ratio(int w) const;
    // The ratio for an estimate of class w at freq Hz (0 where it was not
    // clear), in every mode; a mode that needs the note itself keeps the
    // previous ratio while there is none.
    double ratio(int w, double freq, double previous) const;
    // Whether the ratio follows the detected note at all.
    bool follows() const { return mode != pfxmode_fixed; }

    // pfxmode_chord: the tone semitones chord tones from the sung note (in
    // MIDI notes): +n the n-th at least 50 cents above it, -n the n-th at
    // least 50 cents below, 0 the nearest (the lower of two as near). The
    // chord must hold a tone.
    int chordtone(double sung) const;

private:
    double detuned(double r) const;
};
