// SPDX-License-Identifier: AGPL-3.0-or-later
#include "engine/humanizer.h"

#include "engine/kernels.h"
#include "support/mathconst.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace {

// Each voice's own performance at the full amount: its lateness, and three
// slow swings of its pitch (Hz, cents at their peak, starting phase), chosen
// so that no two voices' wanderings move alike for long. Together they give
// about 5 cents of spread, moving over half a second to two seconds.
struct performance {
    double latems;
    struct {
        double hz, cents, phase;
    } swings[3];
};
constexpr performance performances[] = {
    {9.0, {{0.67, 5.0, 0.52}, {0.79, 4.0, 5.87}, {1.57, 3.0, 0.96}}},
    {23.0, {{1.07, 5.0, 4.19}, {0.47, 4.0, 0.19}, {0.87, 3.0, 2.55}}},
    {15.0, {{0.41, 5.0, 2.62}, {1.43, 4.0, 0.86}, {0.73, 3.0, 3.75}}},
    {28.0, {{1.19, 5.0, 4.23}, {0.59, 4.0, 3.43}, {0.37, 3.0, 5.83}}},
};
// The longest delay any of them reaches: lateness and every swing at its
// peak, with room for the interpolation.
constexpr double longestms = 32.0;
constexpr double fadems = 20.0;
// The delay below which reading would reach samples not yet written.
constexpr double shortest = 2.0;

}  // namespace

void phumanizer::prepare(double rate, int voice, bool resize)
{
    const performance &p = performances[std::clamp(voice, 0, int(std::size(performances)) - 1)];
    const double ms = 0.001 * rate;
    late = p.latems * ms;
    for (int i = 0; i < sways; ++i) {
        const auto &s = p.swings[i];
        const double w = 2.0 * pi * s.hz;
        // A delay swinging by depth sin(w t) bends the pitch by depth w
        // cos(w t) at its peak, 1200 / ln 2 cents per unit.
        wander[i] = {w / rate, s.cents / (1200.0 / std::log(2.0)) / w * rate, s.phase};
    }
    limit = longestms * ms;
    int size = 4;
    while (size < int(limit) + 4)
        size *= 2;
    if (resize || !ring)
        ring.reset(new double[static_cast<size_t>(size)]);
    mask = size - 1;
    fadelen = std::max(1, int(fadems * ms));
    clear();
}

void phumanizer::clear()
{
    if (ring)
        std::fill_n(ring.get(), mask + 1, 0.0);
    pos = 0;
    t = 0;
    knotat = -1;
    fade = 0;
    settled = false;
}

double phumanizer::delayat(int64_t at) const
{
    double d = late;
    for (const sway &s : wander)
        d += s.depth * std::sin(s.step * double(at) + s.phase);
    return d;
}

double phumanizer::read(double delay) const
{
    // The newest sample is at pos - 1; the cubic reads one before and two
    // after the place it falls between.
    const double at = double(pos - 1) - std::clamp(delay, shortest, limit);
    const double whole = std::floor(at);
    const int i = int(whole);
    double x[4];
    for (int k = 0; k < 4; ++k)
        x[k] = ring[static_cast<size_t>((i - 1 + k) & mask)];
    return kernels::cubicweights(at - whole).at(x + 1);
}

void phumanizer::process(double *io, int n)
{
    if (!ring)
        return;
    if (!settled || (fade == 0 && wanted != amount)) {
        from = settled ? amount : wanted;
        amount = wanted;
        fade = settled ? fadelen : 0;
        settled = true;
    }
    for (int i = 0; i < n; ++i) {
        ring[static_cast<size_t>(pos)] = io[i];
        pos = (pos + 1) & mask;
        if (amount > 0.0 || fade > 0) {
            // The delay is computed at every 32nd sample of the stream and
            // drawn straight between, the same however the stream is cut.
            constexpr int64_t knot = 32;
            const int64_t k0 = t / knot * knot;
            if (k0 != knotat) {
                knotat = k0;
                d0 = delayat(k0);
                d1 = delayat(k0 + knot);
            }
            const double d = d0 + (d1 - d0) * double(t - k0) / double(knot);
            const double now = amount > 0.0 ? read(amount * d) : io[i];
            if (fade > 0) {
                const double before = from > 0.0 ? read(from * d) : io[i];
                const double g = double(fade) / double(fadelen);
                io[i] = now + g * (before - now);
                --fade;
            } else {
                io[i] = now;
            }
        }
        ++t;
    }
}
