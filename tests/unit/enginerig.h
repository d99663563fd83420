// SPDX-License-Identifier: AGPL-3.0-or-later
// One engine driven as its owner drives it, for the engine tests.
#pragma once

#include <algorithm>
#include <atomic>
#include <cmath>

#include "pprojdata/ppitchfx.h"
#include "testsignals.h"

using namespace testsignals;
using wave = testsignals::signal;  // ::signal is the C library's

namespace {

constexpr double cd = 44100.0;

// One engine with the pending-change value its owner would hold.
struct rig {
    std::atomic<pfxchangetype> change{pfxchange_harmony};
    ppitchfx fx;

    rig &fixed(int s)
    {
        fx.mode = pfxmode_fixed;
        fx.semitones = s;
        return *this;
    }
    rig &harmony(int row, int keyshift)
    {
        fx.mode = pfxmode_harmony;
        fx.harmonyrow = row;
        fx.keyshift = keyshift;
        fx.semitones = 0;
        return *this;
    }
    rig &keyboard(int mode, int s, double keynote)
    {
        fx.mode = mode;
        fx.semitones = s;
        fx.keynote = keynote;
        return *this;
    }
    // Every field the ratio rule reads, as the owner sets them.
    rig &setting(int mode, int semitones, int row, int keyshift, double keynote, double detune = 0.0)
    {
        fx.mode = mode;
        fx.semitones = semitones;
        fx.harmonyrow = row;
        fx.keyshift = keyshift;
        fx.keynote = keynote;
        fx.detune = detune;
        return *this;
    }
    rig &withvoice(int v)
    {
        fx.voice = v;
        return *this;
    }
    rig &start(double rate = cd)
    {
        fx.init(rate, &change);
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

inline bool allfinite(const wave &x)
{
    return std::all_of(x.begin(), x.end(), [](double v) { return std::isfinite(v); });
}

}  // namespace
