// SPDX-License-Identifier: AGPL-3.0-or-later
// The speed run: each engine over pitched material and white noise, timed in
// CPU seconds.
#include "runs.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <vector>

#include "shifters.h"
#include "testsignals.h"

namespace field {

namespace {

// 1.5 s from each piece after its first 0.2 s, up to the speed test's length.
audio pitchedexcerpt(const std::vector<piece> &pieces)
{
    audio x;
    while (x.size() < size_t(samples(speedseconds)))
        for (const piece &p : pieces) {
            const long from = samples(0.2), to = std::min<long>(from + samples(1.5), long(p.sound.size()));
            x.insert(x.end(), p.sound.begin() + from, p.sound.begin() + to);
        }
    x.resize(size_t(samples(speedseconds)));
    return x;
}

double cpuseconds(const contender &c, const audio &in)
{
    const auto s = c.make(speedinterval);
    audio out;
    out.reserve(2 * in.size());
    const std::clock_t start = std::clock();
    for (size_t at = 0; at < in.size(); at += block)
        s->process(in.data() + at, int(std::min<size_t>(block, in.size() - at)), out);
    return double(std::clock() - start) / CLOCKS_PER_SEC;
}

}  // namespace

void measurespeed(const std::vector<piece> &pieces, results &r)
{
    const std::vector<contender> &engines = contenders();
    const audio pitched = pitchedexcerpt(pieces);
    const audio noise = tofloat(testsignals::noise(int(samples(speedseconds))));
    std::vector<double> pitchedcpu(engines.size(), INFINITY), noisecpu(engines.size(), INFINITY);
    // Rounds rather than repeats in a row, so that a burst of load elsewhere
    // hits every engine alike.
    for (int round = 0; round < speedrounds; ++round)
        for (size_t e = 0; e < engines.size(); ++e) {
            pitchedcpu[e] = std::min(pitchedcpu[e], cpuseconds(engines[e], pitched));
            noisecpu[e] = std::min(noisecpu[e], cpuseconds(engines[e], noise));
        }
    for (size_t e = 0; e < engines.size(); ++e) {
        r.pitchedspeed.push_back(speedseconds / pitchedcpu[e]);
        r.noisespeed.push_back(speedseconds / noisecpu[e]);
    }
}

}  // namespace field
