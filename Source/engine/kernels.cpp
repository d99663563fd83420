// SPDX-License-Identifier: AGPL-3.0-or-later
#include "engine/kernels.h"
#include "support/wide.h"

#include <cmath>

namespace kernels {

// Four stretches are summed side by side, so that the additions need not
// wait for each other, and then each is carried on from the total before it.
MIROVANE_WIDE void runningenergy(const double *x, int n, double *energy)
{
    const int q = n / 4;
    double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
    energy[0] = 0.0;
    for (int i = 0; i < q; ++i) {
        s0 += x[i] * x[i];
        s1 += x[q + i] * x[q + i];
        s2 += x[2 * q + i] * x[2 * q + i];
        s3 += x[3 * q + i] * x[3 * q + i];
        energy[i + 1] = s0;
        energy[q + i + 1] = s1;
        energy[2 * q + i + 1] = s2;
        energy[3 * q + i + 1] = s3;
    }
    for (int k = 1; k < 4; ++k) {
        const double carry = energy[k * q];
        for (int i = k * q + 1; i <= (k + 1) * q; ++i)
            energy[i] += carry;
    }
    for (int i = 4 * q; i < n; ++i)
        energy[i + 1] = energy[i] + x[i] * x[i];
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
