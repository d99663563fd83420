// SPDX-License-Identifier: AGPL-3.0-or-later
// One engine driven as its owner drives it, for the engine tests.
#pragma once

#include <algorithm>
#include <atomic>
#include <cmath>

#include "engine/channel.h"
#include "testsignals.h"

using namespace testsignals;
using wave = testsignals::signal;  // ::signal is the C library's

namespace {

constexpr double cd = 44100.0;

// One engine, its settings written as its owner's would be.
struct rig {
    ppitchfx fx;

    // Voice 1 as each kind, and the channel's detector.
    pgrainvoice &grain() { return fx.voice == pfxvoice_exact ? fx.slots[0].exact : fx.slots[0].classic; }
    pnaturalvoice &natural() { return fx.slots[0].natural; }
    pdetector &detector() { return fx.detector; }

    rig &fixed(int s)
    {
        fx.rule().mode = pfxmode_fixed;
        fx.rule().semitones = s;
        return *this;
    }
    rig &harmony(int row, int keyshift)
    {
        fx.rule().mode = pfxmode_harmony;
        fx.rule().harmonyrow = row;
        fx.rule().keyshift = keyshift;
        fx.rule().semitones = 0;
        return *this;
    }
    rig &keyboard(int mode, int s, double keynote)
    {
        fx.rule().mode = mode;
        fx.rule().semitones = s;
        fx.rule().keynote = keynote;
        return *this;
    }
    // Every field the ratio rule reads, as the owner sets them.
    rig &setting(int mode, int semitones, int row, int keyshift, double keynote, double detune = 0.0)
    {
        fx.rule().mode = mode;
        fx.rule().semitones = semitones;
        fx.rule().harmonyrow = row;
        fx.rule().keyshift = keyshift;
        fx.rule().keynote = keynote;
        fx.rule().detune = detune;
        return *this;
    }
    rig &withvoice(int v)
    {
        fx.voice = v;
        return *this;
    }
    rig &start(double rate = cd)
    {
        fx.init(rate);
        return *this;
    }
    wave run(const wave &in, int block = 256)
    {
        wave out(in.size());
        for (size_t i = 0; i < in.size(); i += block) {
            const int n = int(std::min<size_t>(block, in.size() - i));
            fx.push(in.data() + i, out.data() + i, n);
        }
        return out;
    }
};

inline int samples(double seconds, double rate = cd) { return int(seconds * rate); }

// The first sample where x reaches a tenth of its loudest; -1 for silence.
inline int onset(const wave &x)
{
    double peak = 0.0;
    for (double v : x)
        peak = std::max(peak, std::fabs(v));
    for (size_t i = 0; i < x.size(); ++i)
        if (peak > 0.0 && std::fabs(x[i]) >= 0.1 * peak)
            return int(i);
    return -1;
}

inline const char *kindname(int32_t voice)
{
    return voice == pfxvoice_classic ? "classic" : voice == pfxvoice_exact ? "exact" : "natural";
}

inline bool allfinite(const wave &x)
{
    return std::all_of(x.begin(), x.end(), [](double v) { return std::isfinite(v); });
}

}  // namespace
