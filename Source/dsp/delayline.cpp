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

// Both in stretches that wrap around the ring nowhere, copied whole.
void pdelayline::process(double *io, int n, int delay)
{
    if (!ring)
        return;
    const int d = std::clamp(delay, 0, static_cast<int>(longest));
    const int size = mask + 1;
    for (int i = 0; i < n;) {
        // Written whole before it is read, a stretch must not reach round
        // to the samples its first ones read.
        const int from = (pos - d) & mask;
        const int m = std::min({n - i, size - pos, size - from, size - d});
        write(io + i, m);
        if (d > 0)
            std::copy_n(&ring[static_cast<size_t>(from)], m, io + i);
        i += m;
    }
}

void pdelayline::write(const double *in, int n)
{
    for (int i = 0; i < n;) {
        const int m = std::min(n - i, mask + 1 - pos);
        std::copy_n(in + i, m, &ring[static_cast<size_t>(pos)]);
        pos = (pos + m) & mask;
        i += m;
    }
}
