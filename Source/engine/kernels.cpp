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

// Eight at a time, so that the comparisons need not wait for each other and
// go into vector code.
MIROVANE_WIDE double smallest(const double *x, int n)
{
    double m[8] = {HUGE_VAL, HUGE_VAL, HUGE_VAL, HUGE_VAL, HUGE_VAL, HUGE_VAL, HUGE_VAL, HUGE_VAL};
    int i = 0;
    for (; i + 8 <= n; i += 8)
        for (int k = 0; k < 8; ++k)
            m[k] = x[i + k] < m[k] ? x[i + k] : m[k];
    for (; i < n; ++i)
        m[0] = std::min(m[0], x[i]);
    return *std::min_element(m, m + 8);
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
