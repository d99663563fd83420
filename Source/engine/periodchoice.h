// SPDX-License-Identifier: AGPL-3.0-or-later
// The period estimate's decisions (pdetector::periodestimate) on values that
// may carry rounding, by the rule in kernels.h: functions of the values diff
// and of how far each may lie from the plain loop's, err. Each answers as
// the plain loop would for every set of values within the bounds, or defers
// to it. exact(tau) narrows err[tau] to the lag's own bound and returns it;
// it is asked only where the bound err holds leaves a decision open. Always
// inlined, so that they run in the build of the estimate the loader picked
// (support/wide.h).
#pragma once

#include <algorithm>
#include <cstdint>

#include "engine/detector.h"
#include "engine/kernels.h"

namespace periodchoice {

constexpr int nodip = 0;
constexpr int defer = -1;

// Whether every value within bound of v lies at or above the threshold, so
// that the lag is surely no dip (a not-a-number is not).
inline bool notbelow(double v, double bound) { return v - bound >= pdetector::dipthreshold; }

// The first lag c from first up to last that dips: diff[c] below the
// threshold and diff[c + 1] above diff[c]; nodip for none, or defer.
template <class Exact>
[[gnu::always_inline]] inline int firstdip(const double *diff, const double *err, int first, int last, Exact exact)
{
    // Most lags are surely no dip, which a pass in vector code shows at once.
    int64_t reaching = 0;
    for (int c = first; c < last; ++c)
        reaching += !notbelow(diff[c], err[c]);
    for (int c = first; reaching > 0 && c < last; ++c) {
        if (notbelow(diff[c], err[c]))
            continue;
        --reaching;
        const double at = diff[c], next = diff[c + 1];
        const double aterr = exact(c), nexterr = exact(c + 1);
        // Surely not: at or above the threshold, or the next value at most
        // this one.
        if (notbelow(at, aterr) || next + nexterr <= at - aterr)
            continue;
        // Surely: below the threshold, and the next value above this one.
        if (at + aterr < pdetector::dipthreshold && next - nexterr > at + aterr)
            return c;
        return defer;
    }
    return nodip;
}

// Where no lag dips: the first of the smallest of diff[1 .. lagcount), or
// defer.
template <class Exact>
[[gnu::always_inline]] inline int firstleast(const double *diff, const double *err, int lagcount, Exact exact)
{
    // The plain loop takes a value only below its start, and the first of
    // equals: the least is its choice when every other value is surely above
    // it (a not-a-number is not).
    const double least = kernels::extentof(diff + 1, lagcount - 1).least;
    const int bestlag = int(std::find(diff + 1, diff + lagcount, least) - diff);
    if (bestlag == lagcount)
        return defer;
    const double ceiling = least + exact(bestlag);
    if (!(ceiling < kernels::nonesofar))
        return defer;
    // Before it a value equal to it would win, after it a value must be
    // below it to.
    const auto above = [&](int tau) {
        return tau < bestlag ? diff[tau] - err[tau] > ceiling : diff[tau] - err[tau] >= ceiling;
    };
    int64_t close = 0;
    for (int tau = 1; tau < lagcount; ++tau)
        close += !above(tau);
    // It counts itself unless its bound is 0.
    close -= !above(bestlag);
    if (close > 0) {
        for (int tau = 1; tau < lagcount; ++tau) {
            if (tau == bestlag || above(tau))
                continue;
            exact(tau);
            if (!above(tau))
                return defer;
        }
    }
    return bestlag;
}

}  // namespace periodchoice
