// SPDX-License-Identifier: AGPL-3.0-or-later
// The pitch shifters under comparison behind one streaming interface, and the
// way a host would play their output.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "material.h"
#include "measure.h"

namespace field {

// Samples per call, as a host would deliver them.
constexpr int block = 256;

class shifter {
public:
    virtual ~shifter() = default;
    // Takes n input samples and appends whatever output is ready.
    virtual void process(const float *in, int n, audio &out) = 0;
    // The delay the library itself states, in samples; -1 where it states none.
    virtual long statedlatency() { return -1; }
};

struct contender {
    std::string name;
    std::unique_ptr<shifter> (*make)(int semitones);
    double lowest = 0.0;  // Hz: the lowest note it serves (a Range); lower notes are left out
};

// Mirovane's three voices (Classic, Exact, Natural), Exact and Natural in
// the Mid and High ranges and in Full on the same notes, SoundTouch, Rubber
// Band R2 and R3, and R3 keeping formants, all in real-time use: the other
// shifters where their libraries were found when the bench was built.
const std::vector<contender> &contenders();
// The other shifters' libraries: those built in, each with its version, and
// those left out.
struct peers {
    std::vector<std::string> found, leftout;
};
peers otherlibraries();

// Mirovane's natural voice with its formants moved by formant semitones
// (the Formant setting), pitch on the interval.
std::unique_ptr<shifter> naturalformant(int semitones, double formant);

// Blocks of silence an engine runs on before the input starts, so that every
// onset finds it in the state it keeps mid-stream (about half a second).
constexpr int primeblocks = 86;

// The voice as a host plays it, aligned with and as long as the input: the
// engine's output stream delayed by the least amount that never leaves a block
// without samples.
audio voice(shifter &s, const audio &in);

// Mirovane's own detector: its pitch after each block of x[from, to), fed to
// a fresh engine, once settle samples have gone in.
std::vector<reading> mirovanepitch(const audio &x, long from, long to, long settle);

}  // namespace field
