// SPDX-License-Identifier: AGPL-3.0-or-later
#include "engine/detector.h"

#include "engine/kernels.h"
#include "engine/periodchoice.h"
#include "support/wide.h"
#include "support/mathconst.h"

#include <algorithm>
#include <cmath>
#include <numeric>

using kernels::nonesofar;
using kernels::roundingbound;
using kernels::shiftleft;
using kernels::squareddistance;

void ponsets::setup(double rate)
{
    dcblock.setup(5.0 / rate);
    attackcoef = std::exp(-2.0 * pi * 60.0 / rate);
    attackgain = 1.0 - attackcoef;
    releasecoef = std::exp(-2.0 * pi * 15.0 / rate);
    releasegain = 1.0 - releasecoef;
    avgcoef = std::exp(-2.0 * pi * 0.27 / rate);
    avggain = 1.0 - avgcoef;
    envfast = 0.0;
    envslow = 0.0;
    intransient = false;
}

void ponsets::mark(const double *x, double *marks, int count)
{
    // The envelopes and their coefficients in locals: through this, every
    // marker store could change them and they would go through memory on
    // every sample. They follow the DC blocker in its own loop, so that its
    // recursion and theirs overlap.
    double fast = envfast, slow = envslow;
    bool in = intransient;
    const double risecoef = attackcoef, risegain = attackgain;
    const double fallcoef = releasecoef, fallgain = releasegain;
    const double slowcoef = avgcoef, slowgain = avggain;
    dcblockstate.run(x, count, dcblock.cascade, [&](int i, double y) {
        const double a = std::fabs(y) + 1e-20;
        if (!in) {
            fast = fast * risecoef + a * risegain;
            slow = slow * slowcoef + (fast + 1e-20) * slowgain;
            in = fast > slow + 0.0007;
            marks[i] = in ? 1.0 : 0.0;
        } else {
            fast = fast * fallcoef + a * fallgain;
            slow = slow * slowcoef + (fast + 1e-20) * slowgain;
            if ((slow + 0.0007) * 0.45 > fast)
                in = false;
            marks[i] = 0.0;
        }
    });
    envfast = fast;
    envslow = slow;
    intransient = in;
}

void pdetector::setup(const pengineconfig &c, bool resize)
{
    config = c;
    pitchfreq.store(0.0, std::memory_order_release);
    freq = 0.0;
    candidate = 0;
    cls = 0;
    clear = false;
    if (!c.workable())
        return;
    detacc = 0;
    detsize = 4 * c.detwin;
    kernels::fresh(detbuf, resize, detsize);
    difflen = c.lagcount;
    kernels::fresh(diffbuf, resize, difflen);
    diffbuf[0] = 1.0;
    if (resize)
        lagcorr.setup(c.yinwin, c.lagcount - 1);
    kernels::fresh(searchbuf, resize, (c.yinwin + c.lagcount) + 2 * c.lagcount);
    kernels::fresh(markscratch, resize, c.dethop);
    onsets.setup(c.rate);
    historycount = 0;
    window = c.yinwin + c.lagcount;
    below = false;
    awaiting = true;
}

pdetector::plainscan::plainscan() : least(nonesofar) {}

int pdetector::periodestimateplain(const double *x, int lagcount, int yinwin, double *diff)
{
    plainscan scan;
    const int dip = plainsteps(x, lagcount, yinwin, diff, scan);
    return dip > 0 ? dip : scan.leastlag;
}

int pdetector::plainsteps(const double *x, int lagcount, int yinwin, double *diff, plainscan &scan)
{
    for (; scan.tau < lagcount; ++scan.tau) {
        const int tau = scan.tau;
        const double d = squareddistance(x, x + tau, yinwin);
        scan.sum += d;
        if (scan.sum == 0.0)
            scan.sum = 1e-20;
        diff[tau] = tau * d / scan.sum;

        if (tau >= 5 && dipsat(diff, tau - 3)) {
            ++scan.tau;
            return tau - 3;
        }
        if (diff[tau] < scan.least) {
            scan.least = diff[tau];
            scan.leastlag = tau;
        }
    }
    return 0;
}

MIROVANE_WIDE int pdetector::periodestimate(const double *x, double *diff)
{
    const int lagcount = config.lagcount, yinwin = config.yinwin;
    if (lagcount < 2)
        return 0;
    const int span = yinwin + lagcount - 1;
    double *energy = searchbuf.get();
    double *sum = energy + span + 1;  // running sum of d up to each lag
    double *err = bounds();
    err[0] = 0.0;  // diff[0] is 1 either way
    // The plain loop's values carry no rounding.
    const auto plain = [&] {
        std::fill(err + 1, err + lagcount, 0.0);
        return periodestimateplain(x, lagcount, yinwin, diff);
    };
    kernels::runningenergy(x, span, energy);
    if (energy[span] == 0.0 && std::all_of(x, x + span, [](double v) { return v == 0.0; })) {
        // Silence: every d and d' is 0, so no candidate passes and lag 1 is
        // the first of the smallest.
        std::fill(diff + 1, diff + lagcount, 0.0);
        std::fill(err + 1, err + lagcount, 0.0);
        return 1;
    }
    const double eta = roundingbound(energy[span]);
    if (!std::isfinite(eta) || eta == 0.0)
        return plain();

    // How far diff[tau] may lie from the plain value: both sums stray by at
    // most sigma, tau eta plus their own rounding, and a sum that may be 0
    // leaves the value unknown (the bound comes out infinite). d'(1) =
    // d(1) / d(1) comes out exactly 1 both ways once d(1) is surely not 0,
    // however small it is beside the bound.
    const auto bound = [eta](int tau, double value, double lowsum, double highsum) {
        const double sigma = tau * eta + 1e-12 * highsum;
        const double room = std::max(lowsum - 2.0 * sigma, 0.0);
        return 2.0 * (tau * eta + value * sigma) / room;
    };
    const auto exact = [&](int tau) {
        err[tau] = tau == 1 && sum[1] > eta ? 0.0 : bound(tau, std::fabs(diff[tau]), sum[tau], std::fabs(sum[tau]));
        return err[tau];
    };

    // d(tau) = E0 + E(tau) - 2 r(tau): the window's energy, that of the
    // stretch tau later and their correlation. The plain loop returns the
    // first dip below the threshold, else the first of the smallest values:
    // the dips are looked for a block at a time, so that a clear period
    // spares the blocks after it.
    lagcorr.setwindow(x, yinwin);
    double running = 0.0;
    for (int block = 1; block < lagcount; block += lagcorr.block()) {
        const int blockend = std::min(block + lagcorr.block(), lagcount);
        const double *r = lagcorr.correlate(x + block, blockend - block) - block;
        for (int tau = block; tau < blockend; ++tau)
            diff[tau] = energy[yinwin] + (energy[tau + yinwin] - energy[tau]) - 2.0 * r[tau];
        kernels::runningsum(blockend - block, running, sum + block, [&](int i) { return diff[block + i]; });
        running = sum[blockend - 1];
        // The values a few dozen lags at a time, and one bound for them, from
        // their largest lag, value and sum and their smallest sum; each lag's
        // own only where that one leaves a decision open.
        for (int from = block; from < blockend; from += 32) {
            const int end = std::min(from + 32, blockend);
            const kernels::extents e = kernels::normalise(diff + from, sum + from, from, end - from);
            std::fill(err + from, err + end, bound(end - 1, e.values.largest, e.sums.least, e.sums.largest));
        }
        if (block == 1)
            exact(1);

        // The plain loop tries lag c for a dip once it has reached c + 3,
        // from c = 2.
        const int dip = periodchoice::firstdip(diff, err, std::max(block - 3, 2), blockend - 3, exact);
        if (dip != periodchoice::nodip)
            return dip == periodchoice::defer ? plain() : dip;
    }
    const int bestlag = periodchoice::firstleast(diff, err, lagcount, exact);
    return bestlag == periodchoice::defer ? plain() : bestlag;
}

double pdetector::refinedpitch(const double *diff, int c, int lagcount, double rate)
{
    double period = c;
    if (c > 0 && c + 1 < lagcount) {
        const double before = diff[c - 1], at = diff[c], after = diff[c + 1];
        period = c + 0.5 * (before - after) / (before - 2.0 * at + after);
    }
    // A flat parabola gives an infinite period or none at all.
    return period > 0.0 ? rate / period : 0.0;
}

namespace {

// The semitone counted from A whose class freq falls in: a class reaches
// from a third of a semitone below its pitch to two thirds above. It never
// falls as freq rises.
int semitoneof(double freq) { return int(pdetector::octaves(freq) * 12 + 0.3333); }

}  // namespace

bool pdetector::classsettled(const double *diff, const double *err, int c, int lagcount, double rate)
{
    // Not refined, the period is the lag itself.
    if (c == 0 || c + 1 >= lagcount)
        return true;
    // The plain loop's own values give its own class.
    if (err[c - 1] == 0.0 && err[c] == 0.0 && err[c + 1] == 0.0)
        return true;
    const double before = diff[c - 1], at = diff[c], after = diff[c + 1];
    // The parabola's vertex over every value within the bounds, which lies at
    // a corner of them, with room for the rounding of refinedpitch's own
    // arithmetic; a parabola that may be flat settles nothing.
    const double room = 1e-12 * (std::fabs(before) + 2.0 * std::fabs(at) + std::fabs(after));
    const double slope = before - after, curve = before - 2.0 * at + after;
    const double slopereach = err[c - 1] + err[c + 1] + room;
    const double curvereach = err[c - 1] + 2.0 * err[c] + err[c + 1] + room;
    if (!(std::fabs(curve) > curvereach))
        return false;
    double least = HUGE_VAL, most = -HUGE_VAL;
    for (const double s : {slope - slopereach, slope + slopereach}) {
        for (const double k : {curve - curvereach, curve + curvereach}) {
            least = std::min(least, 0.5 * s / k);
            most = std::max(most, 0.5 * s / k);
        }
    }
    const double shortest = c + least - 1e-12 * (c + std::fabs(least));
    const double longest = c + most + 1e-12 * (c + std::fabs(most));
    // Never a positive period: 0 Hz, class 0, whichever the values.
    if (!(longest > 0.0))
        return true;
    return shortest > 0.0 && semitoneof(rate / longest) == semitoneof(rate / shortest);
}

int pdetector::pitchclass(double freq) { return freq == 0.0 ? 0 : semitoneof(freq) % 12; }

double pdetector::octaves(double freq) { return std::log10(freq / 13.75) / 0.3010299956639812; }

bool pdetector::attack(const double *x, int newest) const
{
    // While a note enters the window the compared stretch is still silent:
    // the differences then count how much of the note each lag takes in,
    // and their first rise looks like a clear period far too long.
    // Both sums in one loop, each in its own order: one waits on its
    // additions while the other goes on.
    const int n = config.yinwin;
    const double *y = x + newest;
    double before = 0.0, after = 0.0;
    for (int k = 0; k < n; ++k) {
        before += x[k] * x[k];
        after += y[k] * y[k];
    }
    return before < attackshare * after;
}

double pdetector::mismatch(int lag) const
{
    const int n = config.yinwin;
    if (lag + n > window)
        return 1.0;
    const double *x = detbuf.get() + detfill - window;
    const double energy = std::inner_product(x, x + n, x, 0.0) + std::inner_product(x + lag, x + lag + n, x + lag, 0.0);
    return energy > 0.0 ? squareddistance(x, x + lag, n) / energy : 1.0;
}

bool pdetector::attackbyenergy(const double *x) const
{
    // The same stretches summed in another order, deciding by the rule in
    // kernels.h. The newest stretch reaches one sample past the estimate's.
    const int n = config.yinwin, newest = config.lagcount, span = n + newest - 1;
    const double *energy = searchbuf.get();
    const double last = x[span] * x[span];
    const double before = energy[n], after = energy[span] - energy[newest] + last;
    const double slack = roundingbound(energy[span] + last);
    if (before + slack < attackshare * (after - slack) - slack)
        return true;
    if (before - slack >= attackshare * (after + slack) + slack)
        return false;
    return attack(x);
}

void pdetector::estimate(const double *x)
{
    double *diff = diffbuf.get();
    if (plainloops) {
        candidate = periodestimateplain(x, config.lagcount, config.yinwin, diff);
    } else {
        candidate = periodestimate(x, diff);
        if (!classsettled(diff, bounds(), candidate, config.lagcount, config.rate)) {
            candidate = periodestimateplain(x, config.lagcount, config.yinwin, diff);
            ++classhandovers;
        }
    }
    freq = refinedpitch(diff, candidate, config.lagcount, config.rate);
    cls = pitchclass(freq);
    // No dip, and the values still falling at the longest lag toward a
    // period past it: a note too low for the range (its least value at the
    // longest lag is no period), not noise or an attack. It lasts until a
    // period or a silence: a rough stretch of the low note keeps it. Without
    // a dip every lag's value was made.
    const bool dipped = candidate + 1 < config.lagcount && dipsat(diff, candidate);
    const bool low = config.range != prange_full && !dipped && (below || fallspastlags(diff));
    const bool periodic = candidate > 0 && diff[candidate] < clearperiod;
    // Only these two ask whether the window is an attack.
    const bool attacked = (low || periodic) && (plainloops ? attack(x) : attackbyenergy(x));
    below = low && !attacked;
    clear = !below && periodic && !attacked;
    pitchfreq.store(freq, std::memory_order_release);
}

bool pdetector::fallspastlags(const double *diff) const
{
    const int top = config.lagcount - 1, half = config.lagcount / 2, eighth = config.lagcount / 8;
    return diff[top] < 0.8 && diff[top] < *std::min_element(diff + half, diff + top) &&
           diff[top] < diff[top - eighth] - 0.1;
}

bool pdetector::endsquiet(const double *x) const
{
    const int end = config.yinwin + config.lagcount - 1, from = std::max(0, end - config.dethop);
    return std::inner_product(x + from, x + end, x + from, 0.0) < quietpower * (end - from);
}

void pdetector::stamp(bool quiet, int64_t at)
{
    const bool awaited = awaiting;
    below = below && !quiet;
    if (quiet)
        awaiting = true;
    else if (clear)
        awaiting = false;
    history[historycount % historysize] = {at, cls, clearfreq(), below, awaited || awaiting};
    ++historycount;
}

void pdetector::estimatenote(const double *x, int m)
{
    // The window still starts at the note's start, so the lags summed for
    // the estimates before keep their values: the loop goes on from the
    // last, and a dip once found stays the answer.
    const int n = config.yinwin;
    double *diff = diffbuf.get();
    if (notedip == 0)
        notedip = plainsteps(x, m - n, n, diff, notescan);
    candidate = notedip;
    freq = notedip > 0 ? refinedpitch(diff, notedip, m - n, config.rate) : 0.0;
    cls = pitchclass(freq);
    clear = notedip > 0 && diff[notedip] < clearperiod && !attack(x, m - n);
    below = false;
    pitchfreq.store(freq, std::memory_order_release);
}

void pdetector::restartwindow(int chunk)
{
    detfill = std::max(0, config.detwin - chunk);
    detacc = 0;
    historycount = 0;
    awaiting = true;
}

void pdetector::feed(const double *in, int n)
{
    std::copy(in, in + n, detbuf.get() + detfill);
    detfill += n;
}

bool pdetector::due(int hop, int64_t at)
{
    detacc += hop;
    if (detacc < config.dethop)
        return false;
    detacc -= config.dethop;
    estimate(detbuf.get());
    stamp(endsquiet(detbuf.get()), at);
    return true;
}

void pdetector::consume(int hop)
{
    shiftleft(detbuf.get(), hop, detfill);
    detfill = std::max(0, detfill - hop);
}

int64_t pdetector::latestat(int64_t at) const
{
    if (historycount == 0)
        return -1;
    const int64_t oldest = std::max<int64_t>(0, historycount - historysize);
    int64_t n = historycount - 1;
    while (n > oldest && history[n % historysize].at > at)
        --n;
    return n == 0 && history[0].at > at ? -1 : n;
}

void pdetector::restartstream()
{
    std::fill_n(detbuf.get(), detsize, 0.0);
    detfill = config.yinwin + config.lagcount;
    streamacc = 0;
    // The stream starts from silence.
    quietrun = config.silence;
    onsetdue = 0;
    window = detfill;
    notescan = plainscan();
    notedip = 0;
    historycount = 0;
    awaiting = true;
}

void pdetector::feedstream(const double *in, int n, bool markonsets)
{
    const int span = config.yinwin + config.lagcount;
    if (detfill + n > detsize) {
        shiftleft(detbuf.get(), detfill - span, detfill);
        detfill = span;
    }
    feed(in, n);

    marks = nullptr;
    if (markonsets) {
        onsets.mark(in, markscratch.get(), n);
        marks = markscratch.get();
    }

    // A note after silence: estimates look at it from its start, and one is
    // tried every eighth of a hop from the first that can find a period,
    // until one does or the window is all note. The first try lies further
    // on than any piece reaches, as pieces are at most a hop.
    if (window < span)
        window = std::min(span, window + n);
    bool tried = false;
    if (onsetdue > 0) {
        onsetdue -= n;
        tried = onsetdue == 0;
    } else {
        for (int i = 0; i < n; ++i) {
            if (in[i] * in[i] < quietpower) {
                ++quietrun;
            } else {
                if (quietrun >= config.silence) {
                    window = n - i;
                    onsetdue = config.yinwin + 8 - window;
                    notescan = plainscan();
                    notedip = 0;
                }
                quietrun = 0;
            }
        }
    }
    streamacc += n;
    fresh = streamacc >= config.dethop;
    if (fresh)
        streamacc -= config.dethop;
    if (fresh || tried) {
        if (window < span) {
            estimatenote(detbuf.get() + detfill - window, window);
            stamp(false, streampos + n);
        } else {
            estimate(detbuf.get() + detfill - span);
            stamp(endsquiet(detbuf.get() + detfill - span), streampos + n);
        }
        // A try that finds no period is no estimate.
        if (tried && (clear || window == span))
            fresh = true;
        else if (tried)
            onsetdue = std::min(std::max(1, config.dethop / 8), span - window);
    }
}
