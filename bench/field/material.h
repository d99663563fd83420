// SPDX-License-Identifier: AGPL-3.0-or-later
// The rendered comparison material: mono 44.1 kHz pieces and the known notes
// in them, as scripts/make-material.sh writes them.
#pragma once

#include <string>
#include <vector>

#include "testsignals.h"

namespace field {

constexpr double rate = 44100.0;
using audio = std::vector<float>;

inline long samples(double seconds) { return long(seconds * rate + 0.5); }

inline audio tofloat(const testsignals::signal &x) { return audio(x.begin(), x.end()); }

// One note held over [start, end), in samples.
struct note {
    int midi = 0;
    long start = 0;
    long end = 0;
};

struct piece {
    std::string name;
    std::string kind;  // note, melody, tone, speech or vowel
    audio sound;
    std::vector<note> notes;  // empty where nothing is known (speech)
};

// Mono 16-bit PCM at 44.1 kHz; anything else is refused with an exception.
audio readwav(const std::string &path);
// The pieces of dir/manifest.tsv in its order.
std::vector<piece> loadmaterial(const std::string &dir);

// ---- sung vowels made here, with formants known exactly

// A vowel by its first three formants, in Hz.
struct vowel {
    const char *name;
    double formants[3];
};

// As an adult male voice forms them.
inline constexpr vowel vowels[] = {
    {"a", {730.0, 1090.0, 2440.0}},
    {"i", {270.0, 2290.0, 3010.0}},
    {"u", {300.0, 870.0, 2240.0}},
};

// The sung pitches, MIDI notes from 110 to 440 Hz, and the depth of the
// vibrato around them.
inline constexpr int vowelnotes[] = {45, 52, 57, 64, 69};
inline constexpr double vibratocents = 20.0;

// n samples of vowel v sung at f0 Hz with a light vibrato: a glottal-like
// pulse train (partials falling 6 dB an octave, in cosine phase, none above
// 0.45 of the rate) through resonators at the vowel's formants and fixed
// higher ones, every formant and its bandwidth times formantscale, so that
// the spectral envelope is warped by exactly that factor. Faded in and out
// over 10 ms, peak 0.5.
audio sungvowel(const vowel &v, double f0, long n, double formantscale = 1.0);

// One piece of kind "vowel" for each vowel, sung at each of vowelnotes:
// notes 1.6 s long and 2.2 s apart after 0.2 s of silence.
std::vector<piece> synthvowels();

}  // namespace field
