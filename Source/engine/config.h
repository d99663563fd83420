// SPDX-License-Identifier: AGPL-3.0-or-later
// What an engine is prepared with: the rate and every length that follows
// from it, derived in one place.
#pragma once

#include <cmath>
#include <cstdint>

// The Range: the lowest note the engine is sized for. Every length that
// follows from the longest period (the splice range, the detection window
// and hop, the natural voice's grains) follows from it, and so does the
// delay.
enum : int32_t {
    prange_full = 0,  // about 52 Hz (70 Hz for the natural voice's grains): every voice and instrument
    prange_mid = 1,   // G2, 98 Hz, up
    prange_high = 2,  // E3, 165 Hz, up
};

struct pengineconfig {
    double rate = 0.0;
    int32_t range = prange_full;
    int copylen = 0;    // a grain's copied stretch
    int fadelen = 0;    // its crossfade
    int grainlen = 0;
    int maxperiod = 0;  // the longest period searched for, and the splice range
    int dethop = 0;     // input between two estimates
    int detwin = 0;     // the detection window
    int lagcount = 0;   // lags the estimate tries
    int yinwin = 0;     // the stretch compared at each lag
    int natmaxperiod = 0;  // the natural voice's widest grain half-width
    int silence = 0;    // quiet input this long is silence, and a sound after it a new note

    // The lowest note a range is sized for, in Hz; 0 for Full, which takes
    // every voice and instrument.
    static constexpr double lowestnote(int32_t range)
    {
        return range == prange_mid ? 98.0 : range == prange_high ? 165.0 : 0.0;
    }

    static pengineconfig at(double rate, int32_t range = prange_full)
    {
        pengineconfig c;
        c.rate = rate;
        c.range = range;
        // A host's nonsense rate (not a number, infinite, absurdly high) must
        // not reach the conversions below; it gives lengths of 0 and a silent
        // voice.
        const double r = std::isfinite(rate) && rate > 0.0 && rate <= maxrate ? rate : 0.0;
        c.copylen = int(0.0035 * r);
        c.fadelen = int(0.0025 * r);
        c.maxperiod = int(0.019 * r);
        c.grainlen = c.copylen + c.fadelen;
        c.dethop = int(0.008 * r);
        c.detwin = int(0.038 * r);
        c.lagcount = int(c.detwin * 0.5);
        c.yinwin = int(c.lagcount * 0.55);
        c.natmaxperiod = int(r / 70.0);
        c.silence = int(0.01 * r);
        if (range == prange_mid || range == prange_high) {
            // The lowest note's period, and a tenth more for the splice
            // range and a third more for the detector's lags, the hop in
            // proportion to them. The compared stretch holds the lowest
            // note's whole period: a shorter one can find a sawtooth-like
            // wave a few percent off its period. The window keeps Full's room
            // past the stretch and the lags, which the grain voices' hops
            // take from it before an estimate.
            const double lowest = lowestnote(range);
            const int room = c.detwin - (c.yinwin + c.lagcount);
            c.natmaxperiod = int(r / lowest);
            c.maxperiod = int(1.1 * r / lowest);
            c.lagcount = int(1.33 * r / lowest);
            c.yinwin = int(r / lowest);
            c.detwin = c.yinwin + c.lagcount + room;
            c.dethop = int(c.lagcount * (8.0 / 19.0));
        }
        return c;
    }

    // Samples from input to output. The grain voices': nominal, the centre
    // of the splice range, about which their delay moves with the splices
    // and the interval (measured: 6 ms at unison to 24 ms an octave down).
    int grainlatency() const { return grainlen + maxperiod / 2; }
    // The natural voice's: a grain reaches its half-width past its mark, and
    // its mark may lie up to a period before the output it serves, so the
    // delay holds two of the widest half-widths, a period of 70 Hz.
    int naturallatency() const { return 2 * natmaxperiod + 4; }

    // A grain shorter than 4 samples leaves no whole hop at the widest ratio
    // the controls give (about 2.7), and a hop of 0 would never consume
    // input. Every other length is then long enough too. Nonsense rates (0,
    // 100 Hz, negative) fail here and get a silent voice.
    bool workable() const { return grainlen >= 4; }

    static constexpr double maxrate = 4.0e6;
};
