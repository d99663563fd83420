// SPDX-License-Identifier: AGPL-3.0-or-later
// What an engine is prepared with: the rate and every length that follows
// from it, derived in one place.
#pragma once

#include <cmath>

struct pengineconfig {
    double rate = 0.0;
    int copylen = 0;    // a grain's copied stretch
    int fadelen = 0;    // its crossfade
    int grainlen = 0;
    int maxperiod = 0;  // the longest period searched for, and the splice range
    int dethop = 0;     // input between two estimates
    int detwin = 0;     // the detection window
    int lagcount = 0;   // lags the estimate tries
    int yinwin = 0;     // the stretch compared at each lag
    int natmaxperiod = 0;  // the natural voice's widest grain half-width

    static pengineconfig at(double rate)
    {
        pengineconfig c;
        c.rate = rate;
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
