// SPDX-License-Identifier: AGPL-3.0-or-later
#include "engine/kernels.h"
#include "support/wide.h"

#include <cmath>

namespace kernels {

MIROVANE_WIDE void runningenergy(const double *x, int n, double *energy)
{
    energy[0] = 0.0;
    runningsum(n, 0.0, energy + 1, [x](int i) { return x[i] * x[i]; });
}

namespace {

// Four lanes in a vector type: written out lane by lane, the comparisons
// below do not go into vector code. They are handed on by reference: the
// AVX2 and the plain builds pass vectors by value differently.
using lanes = double __attribute__((vector_size(32)));

struct laneextent {
    lanes least = {HUGE_VAL, HUGE_VAL, HUGE_VAL, HUGE_VAL}, largest = {};

    void take(const lanes &v)
    {
        least = v < least ? v : least;
        const lanes size = v < lanes{} ? -v : v;
        largest = size > largest ? size : largest;
    }
};

void take(extent &e, double v)
{
    e.least = v < e.least ? v : e.least;
    e.largest = std::fabs(v) > e.largest ? std::fabs(v) : e.largest;
}

extent gather(const laneextent &l)
{
    extent e;
    for (int k = 0; k < 4; ++k) {
        e.least = l.least[k] < e.least ? l.least[k] : e.least;
        e.largest = l.largest[k] > e.largest ? l.largest[k] : e.largest;
    }
    return e;
}

}  // namespace

MIROVANE_WIDE extent extentof(const double *x, int n)
{
    laneextent l;
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        lanes v;
        std::memcpy(&v, x + i, sizeof v);
        l.take(v);
    }
    extent e = gather(l);
    for (; i < n; ++i)
        take(e, x[i]);
    return e;
}

MIROVANE_WIDE extents normalise(double *d, const double *sum, int from, int n)
{
    laneextent values, sums;
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        lanes v, s;
        std::memcpy(&v, d + i, sizeof v);
        std::memcpy(&s, sum + i, sizeof s);
        const double lag = from + i;
        v = lanes{lag, lag + 1.0, lag + 2.0, lag + 3.0} * v / s;
        std::memcpy(d + i, &v, sizeof v);
        values.take(v);
        sums.take(s);
    }
    extents e{gather(values), gather(sums)};
    for (; i < n; ++i) {
        d[i] = (from + i) * d[i] / sum[i];
        take(e.values, d[i]);
        take(e.sums, sum[i]);
    }
    return e;
}

// Eight products summed side by side in a fixed order, the same in either
// build.
MIROVANE_WIDE double dot(const double *a, const double *b, int n)
{
    double s[8] = {};
    int i = 0;
    for (; i + 8 <= n; i += 8)
        for (int k = 0; k < 8; ++k)
            s[k] += a[i + k] * b[i + k];
    for (; i < n; ++i)
        s[0] += a[i] * b[i];
    return ((s[0] + s[4]) + (s[1] + s[5])) + ((s[2] + s[6]) + (s[3] + s[7]));
}

}  // namespace kernels
