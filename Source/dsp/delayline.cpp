// SPDX-License-Identifier: AGPL-3.0-or-later
#include "dsp/delayline.h"

#include <algorithm>

void pdelayline::prepare(int delaymax)
{
    int size = 1;
    while (size <= delaymax)
        size *= 2;
    ring.reset(new double[static_cast<size_t>(size)]());
    mask = size - 1;
    longest = std::max(0, delaymax);
    pos = 0;
}

void pdelayline::process(double *io, int n, int delay)
{
    if (!ring)
        return;
    const int d = std::clamp(delay, 0, static_cast<int>(longest));
    for (int i = 0; i < n; ++i) {
        write(io + i, 1);
        io[i] = before(d);
    }
}

void pdelayline::write(const double *in, int n)
{
    for (int i = 0; i < n; ++i) {
        ring[pos] = in[i];
        pos = (pos + 1) & mask;
    }
}
