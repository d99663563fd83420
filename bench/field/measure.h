// SPDX-License-Identifier: AGPL-3.0-or-later
// Measurements of the material and of the voices, independent of the
// engines they measure.
#pragma once

#include <vector>

#include "material.h"

namespace field {

double notefreq(int midi);
// Distance of freq from ref in cents; infinite when freq is not positive (no pitch).
double centsoff(double freq, double ref);

// Root mean square over the last win samples, at every sample.
std::vector<double> envelope(const audio &x, int win);
// The first sample at or after from where the envelope reaches half its
// median over [steadyfrom, steadyto); -1 when it never does.
long halfrise(const audio &x, long from, long steadyfrom, long steadyto);

// A pitch estimate over samples that end just before end.
struct reading {
    long end = 0;
    double freq = 0.0;
};

// aubio's estimator method ("yin", "yinfft", ...) fed x[from, to) from a fresh
// start in steps of hop samples with a window of win; only estimates made once
// settle samples have gone in are kept.
std::vector<reading> aubiopitch(const char *method, const audio &x, long from, long to, int win, int hop,
                                long settle);

// Nearest-rank percentile, p in [0, 100], of the values that are numbers
// (infinite ones count); NaN when there are none.
double percentile(std::vector<double> values, double p);
// Share of the values above limit, in percent; NaN for no values.
double shareabove(const std::vector<double> &values, double limit);

}  // namespace field
