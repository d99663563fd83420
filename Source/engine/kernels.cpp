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

// Four lanes at a time in a vector type: written out lane by lane, these
// comparisons do not go into vector code.
MIROVANE_WIDE extent extentof(const double *x, int n)
{
    using lanes = double __attribute__((vector_size(32)));
    const lanes zero = {};
    lanes least = {HUGE_VAL, HUGE_VAL, HUGE_VAL, HUGE_VAL}, largest = zero;
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        lanes v;
        std::memcpy(&v, x + i, sizeof v);
        least = v < least ? v : least;
        const lanes size = v < zero ? -v : v;
        largest = size > largest ? size : largest;
    }
    extent e;
    const auto take = [&e](double v) {
        e.least = v < e.least ? v : e.least;
        e.largest = std::fabs(v) > e.largest ? std::fabs(v) : e.largest;
    };
    for (int k = 0; k < 4; ++k) {
        take(least[k]);
        take(largest[k]);
    }
    for (; i < n; ++i)
        take(x[i]);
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
