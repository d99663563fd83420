// SPDX-License-Identifier: AGPL-3.0-or-later
#include "engine/grainvoice.h"

#include "engine/kernels.h"
#include "support/wide.h"

#include <algorithm>
#include <cmath>

using kernels::cubicat;
using kernels::nextmark;
using kernels::nonesofar;
using kernels::shiftleft;
using kernels::squareddistance;

void pgrainvoice::prepare(const pengineconfig &c, bool resize)
{
    config = c;
    if (!c.workable())
        return;
    ownonsets.setup(c.rate);
    transientfix = true;
    // markbuf is cleared below, so nothing in it is marked yet.
    infill = 0;
    outfill = 0;
    markpos = 0;
    readpos = 0.0;
    grainsize = c.grainlen + 1;
    kernels::fresh(grainbuf, resize, grainsize);
    splicepos = 0;
    splicefrac = 0.0;
    insize = outsize = marksize = 4 * c.grainlen + 2 * c.maxperiod;
    kernels::fresh(outfifo, resize, outsize);
    kernels::fresh(infifo, resize, insize);
    kernels::fresh(markbuf, resize, marksize);
    if (resize)
        splicecorr.setup(c.fadelen, c.maxperiod - 1);
    kernels::fresh(searchbuf, resize, (c.maxperiod + c.fadelen) + c.maxperiod);
    restart = -1;
    seen = -1;
}

void pgrainvoice::lead(bool leading)
{
    leads = leading;
    onsets = leading ? &detector.onsets : &ownonsets;
}

void pgrainvoice::reset()
{
    restart = -1;
    readpos = 0.0;
    sethop();
    infill = 0;
    outfill = 0;
    markpos = 0;
    seen = -1;
}

void pgrainvoice::retune(bool detuneonly)
{
    if (!config.workable())
        return;
    setratio(0, 0.0);
    // A detune-only change pending when the voice was prepared still needs
    // a low-pass: the first grain must not run through a filter without
    // coefficients.
    if (!detuneonly || !lowpass.designed())
        setuplowpass();
    if (!detuneonly && restartsonchange())
        reset();
}

void pgrainvoice::setuplowpass()
{
    const double fc = ratio > 1.0 ? 0.5 * config.rate / ratio : 0.49 * config.rate * ratio;
    lowpass.setup(fc / config.rate);
}

void pgrainvoice::setratio(int w, double freq)
{
    ratio = rule.ratio(w, freq, ratio);
    sethop();
}

void pgrainvoice::sethop()
{
    hop = int(config.grainlen / ratio);
    readstep = double(config.grainlen) / hop;
    needed = (ratio < 1.0 ? hop : config.grainlen) + config.maxperiod;
}

void pexactvoice::sethop()
{
    // The true ratio as the step: the grain yields the outputs whose read
    // positions fall inside it, counted on from where the last grain's left
    // off, so the fraction of a hop is carried, never dropped. The hop then
    // takes two lengths in turn; what a grain needs is set by the longer, so
    // it stays put while the hop alternates.
    readstep = ratio;
    hop = readsfrom(readpos);
    needed = (ratio < 1.0 ? readsfrom(0.0) : config.grainlen) + config.maxperiod;
}

int pexactvoice::readsfrom(double start) const
{
    const int grainlen = config.grainlen;
    int count = int(std::ceil((grainlen - start) / readstep));
    if (start + count * readstep < grainlen)
        ++count;
    else if (count > 0 && start + (count - 1) * readstep >= grainlen)
        --count;
    return count;
}

void pgrainvoice::follow(int64_t at)
{
    if (leads) {
        if (detector.due(hop, at) && rule.follows())
            setratio(detector.cls, detector.clearfreq());
        return;
    }
    const int64_t latest = detector.latestat(at);
    if (latest != seen) {
        seen = latest;
        if (rule.follows())
            setratio(detector.classof(latest), detector.clearfreqof(latest));
    }
}

int pgrainvoice::splicesearchplain(const double *fifo, int p, int lo, int copylen, int fadelen, int hop,
                                   int maxperiod)
{
    int best = lo;
    double least = nonesofar;
    for (int j = lo + 1; j < maxperiod; ++j) {
        const double e = squareddistance(fifo + p + copylen, fifo + hop - fadelen + j, fadelen);
        if (e < least) {
            least = e;
            best = j;
        }
    }
    return best;
}

MIROVANE_WIDE int pgrainvoice::splicesearch(const double *fifo, int p, int lo, int hop, int end)
{
    const int copylen = config.copylen, fadelen = config.fadelen;
    const int first = lo + 1, count = end - first;
    if (count < 1 || fadelen < 1)
        return splicesearchplain(fifo, p, lo, copylen, fadelen, hop, end);
    const double *old = fifo + p + copylen;
    const double *fresh = fifo + hop - fadelen + first;  // offset first + m starts at fresh + m
    const int span = count + fadelen - 1;
    double *energy = searchbuf.get();
    double *e = energy + span + 1;
    kernels::runningenergy(fresh, span, energy);
    double oldenergy = 0.0;
    for (int k = 0; k < fadelen; ++k)
        oldenergy += old[k] * old[k];
    const double eta = kernels::roundingbound(oldenergy + energy[span]);
    if (!std::isfinite(eta))
        return splicesearchplain(fifo, p, lo, copylen, fadelen, hop, end);

    // e(j) = Ea + Eb(j) - 2 c(j): the energies of both sides and their
    // correlation.
    splicecorr.setwindow(old, fadelen);
    for (int from = 0; from < count; from += splicecorr.block()) {
        const int end = std::min(from + splicecorr.block(), count);
        const double *c = splicecorr.correlate(fresh + from, end - from) - from;
        for (int m = from; m < end; ++m)
            e[m] = oldenergy + (energy[m + fadelen] - energy[m]) - 2.0 * c[m];
    }
    const double estimate = kernels::extentof(e, count).least;

    // Only offsets within rounding of the least can be the plain search's
    // choice. Their plain sums settle it, the first of equals winning; none
    // can beat an exact 0.
    int best = lo;
    double least = nonesofar;
    for (int m = 0; m < count && least > 0.0; ++m) {
        if (e[m] > estimate + 2.0 * eta)
            continue;
        const double exact = squareddistance(old, fresh + m, fadelen);
        if (exact < least) {
            least = exact;
            best = first + m;
        }
    }
    return best;
}

int pgrainvoice::onsetoffset()
{
    const int fadelen = config.fadelen, maxperiod = config.maxperiod;
    if (transientfix && ratio < 1.0) {
        // Shifting down skips input: end the crossfade on an onset so that the
        // next grain starts with it.
        double *marks = markbuf.get() + hop - fadelen;
        for (int j = nextmark(marks, 1, maxperiod); j < maxperiod; j = nextmark(marks, j + 1, maxperiod)) {
            if (marks[j] == 1.0) {
                marks[j] = 0.0;
                return std::max(0, j - fadelen);
            }
        }
    } else if (transientfix) {
        // Shifting up repeats input: start the crossfade on an onset, and jump
        // as far as possible past one already used.
        double *marks = markbuf.get() + hop - fadelen;
        const int end = fadelen + maxperiod;
        for (int j = nextmark(marks, fadelen, end); j < end; j = nextmark(marks, j + 1, end)) {
            if (marks[j] == 1.0) {
                marks[j] = -1.0;
                return std::min(j, maxperiod - 1);
            }
            if (marks[j] == -1.0)
                return maxperiod - 1;
        }
    }
    return -1;
}

// Above a ratio of grainlen / fadelen the hop is shorter than the crossfade,
// and small offsets would start it before the FIFO.
int pgrainvoice::splicefloor() const { return std::max(0, config.fadelen - hop); }

int pgrainvoice::spliceoffset(int p)
{
    const int onset = onsetoffset();
    if (onset >= 0)
        return onset;
    return search(infifo.get(), p, splicefloor(), config.maxperiod);
}

int pgrainvoice::search(const double *fifo, int p, int lo, int end)
{
    return detector.plainloops ? splicesearchplain(fifo, p, lo, config.copylen, config.fadelen, hop, end)
                                  : splicesearch(fifo, p, lo, hop, end);
}

double pgrainvoice::splicefraction(const double *fifo, int p, int t, int lo, int copylen, int fadelen, int hop,
                                   int maxperiod)
{
    if (t <= lo || t >= maxperiod - 1)
        return 0.0;
    const double *old = fifo + p + copylen;
    const double *fresh = fifo + hop - fadelen;
    const double before = squareddistance(old, fresh + t - 1, fadelen);
    const double at = squareddistance(old, fresh + t, fadelen);
    const double after = squareddistance(old, fresh + t + 1, fadelen);
    const double curve = before - 2.0 * at + after;
    if (!(curve > 0.0))
        return 0.0;
    return std::clamp(0.5 * (before - after) / curve, -0.5, 0.5);
}

MIROVANE_WIDE void pgrainvoice::resample(const double *grain, double step, int count, double *out)
{
    // The last position stays below the grain's last entry, so i + 1 is
    // always inside it.
    double pos = 0.0;
    for (int n = 0; n < count; ++n) {
        const int i = int(pos);
        const double f = pos - i;
        out[n] = grain[i] * (1.0 - f) + grain[i + 1] * f;
        pos += step;
    }
}

MIROVANE_WIDE void pgrainvoice::resampleexact(const double *grain, double start, double step, int count,
                                              double *out)
{
    // Each position from the start, not accumulated: the count was taken the
    // same way, so the last one stays inside the grain.
    for (int n = 0; n < count; ++n) {
        const double pos = start + n * step;
        const int i = int(pos);
        const double f = pos - i;
        out[n] = grain[i] * (1.0 - f) + grain[i + 1] * f;
    }
}

void pgrainvoice::splicegrain()
{
    const int p = splicepos, copylen = config.copylen, fadelen = config.fadelen;
    std::copy(infifo.get() + p, infifo.get() + p + copylen, grainbuf.get() + 1);
    const int t = spliceoffset(p);
    splicepos = t;
    for (int k = 0; k < fadelen; ++k) {
        const double g = double(k) / fadelen;
        grainbuf[1 + copylen + k] = g * infifo[hop - fadelen + t + k] + (1.0 - g) * infifo[p + copylen + k];
    }
}

void pexactvoice::splicegrain()
{
    // The splice lands between samples: a whole-sample splice drifts the phase
    // by up to half a sample per grain, and not evenly, which leaves the voice
    // a cent or two off the interval. The search runs on whole samples; the
    // fraction comes from the error's parabola around its least, plus the
    // fraction the copied stretch itself started at.
    const int copylen = config.copylen, fadelen = config.fadelen, maxperiod = config.maxperiod;
    const double *fifo = infifo.get();
    const int p = splicepos;
    const double from = p + splicefrac;
    for (int k = 0; k < copylen; ++k)
        grainbuf[1 + k] = cubicat(fifo, from + k);

    const int lo = splicefloor();
    int t = onsetoffset();
    double at = t;
    if (t < 0) {
        // Two offsets short of the range, so that the parabola has its right
        // neighbour and the interpolation its samples inside what the grain
        // may read.
        const int end = maxperiod - 2;
        t = search(fifo, p, lo, end);
        at = t + splicefraction(fifo, p, t, lo, copylen, fadelen, hop, maxperiod) + splicefrac;
        // The left neighbours the interpolation reads, on both sides of the
        // crossfade, stay inside the FIFO.
        at = std::max(at, double(std::max({1, lo, 1 - (hop - fadelen)})));
    }
    splicepos = int(at);
    splicefrac = at - splicepos;

    const double fresh = hop - fadelen + at;
    for (int k = 0; k < fadelen; ++k) {
        const double g = double(k) / fadelen;
        grainbuf[1 + copylen + k] = g * cubicat(fifo, fresh + k) + (1.0 - g) * cubicat(fifo, from + copylen + k);
    }
}

void pgrainvoice::resamplegrain() { resample(grainbuf.get(), readstep, hop, outfifo.get() + outfill); }

void pexactvoice::resamplegrain() { resampleexact(grainbuf.get(), readpos, readstep, hop, outfifo.get() + outfill); }

void pexactvoice::aftergrain()
{
    // Rounding may leave the carry a hair below 0, which would read before
    // the grain.
    readpos = std::max(0.0, readpos + hop * readstep - config.grainlen);
    sethop();
}

void pgrainvoice::grain(int firstchunk, int64_t at)
{
    follow(at);
    // In High a ratio that falls far at this estimate (toward an octave and
    // more down) asks for a longer hop than the FIFO holds: the grain takes
    // what there is, never reaching before the FIFO's start.
    hop = std::min(hop, infill);
    if (leads)
        detector.consume(hop);
    if (transientfix && markpos < infill)
        onsets->mark(markbuf.get() + markpos, markbuf.get() + markpos, infill - markpos);

    grainbuf[0] = grainbuf[grainsize - 1];
    splicegrain();

    shiftleft(infifo.get(), hop, infill);
    if (transientfix)
        shiftleft(markbuf.get(), hop, infill);
    infill -= hop;
    if (transientfix)
        markpos = infill;

    lowpassstate.processInPlace(grainbuf.get() + 1, config.grainlen, lowpass.cascade);
    resamplegrain();
    outfill += hop;

    // The chunk that restarted the stream gets only the newest samples of
    // the first grain. Measured against this grain's own hop: a detection in
    // it may have changed the hop.
    if (firstchunk > 0 && hop > firstchunk) {
        const int drop = hop - firstchunk;
        shiftleft(outfifo.get(), drop, outfill);
        outfill -= drop;
    }
    aftergrain();
}

void pgrainvoice::begin(int firstchunk)
{
    infill = std::max(0, needed + primedhistory() - firstchunk);
    if (leads)
        detector.restartwindow(firstchunk);
    restart = 0;
}

void pgrainvoice::take(const double *in, int n)
{
    std::copy(in, in + n, infifo.get() + infill);
    if (transientfix)
        std::copy(in, in + n, markbuf.get() + infill);
    infill += n;
    if (leads)
        detector.feed(in, n);
}

void pgrainvoice::emit(double *out, int n)
{
    const int k = std::min(outfill, n);
    std::copy(outfifo.get(), outfifo.get() + k, out);
    std::fill(out + k, out + n, 0.0);
    shiftleft(outfifo.get(), k, outfill);
    outfill -= k;
}

void pgrainvoice::process(const double *in, double *out, int n)
{
    if (!config.workable()) {
        std::fill(out, out + std::max(0, n), 0.0);
        return;
    }
    // Where this call's input starts in the channel's stream: the estimates
    // the following voices take up are placed by it.
    int64_t at = detector.streampos;
    while (n > 0) {
        const int chunk = std::min(n, insize - infill);
        int firstchunk = 0;
        if (restart == -1) {
            begin(chunk);
            firstchunk = chunk;
        }
        take(in, chunk);
        at += chunk;

        while (infill >= needed) {
            grain(firstchunk, at);
            firstchunk = 0;
        }
        emit(out, chunk);

        in += chunk;
        out += chunk;
        n -= chunk;
    }
}

void pexactvoice::prepare(const pengineconfig &c, bool resize)
{
    pgrainvoice::prepare(c, resize);
    if (!c.workable())
        return;
    // A call's input is written before its output is read back: room for
    // the longest stretch a call takes at once, and the latency behind it.
    if (resize)
        unison.prepare(c.grainlatency() + insize);
    unisonfade = std::max(1, int(0.008 * c.rate));
    unisongain = 0.0;
}

void pexactvoice::tounison(double *out, int m, int from, int to)
{
    const double target = ratio == 1.0 ? 1.0 : 0.0;
    if (unisongain == 0.0 && target == 0.0)
        return;
    const double step = 1.0 / unisonfade;
    const int latency = config.grainlatency();
    for (int i = from; i < to; ++i) {
        unisongain = kernels::toward(unisongain, target, step, step);
        out[i] = (1.0 - unisongain) * out[i] + unisongain * unison.before(m - 1 - i + latency);
    }
}

void pexactvoice::process(const double *in, double *out, int n)
{
    if (!config.workable()) {
        std::fill(out, out + std::max(0, n), 0.0);
        return;
    }
    // A grain runs on the very sample that completes its input, and each
    // sample leaves as it would if it came alone: the ones before it from
    // what is already made, the completing one after. The stream starts as
    // if its first call brought one sample. So where the host's blocks end
    // never shows in the output.
    int64_t at = detector.streampos;
    int firstchunk = 0;
    if (restart == -1 && n > 0) {
        begin(1);
        firstchunk = 1;
    }
    while (n > 0) {
        const int m = std::min(n, std::max(1, needed - infill));
        unison.write(in, m);  // before out, which may be in, is written
        take(in, m);
        at += m;
        emit(out, m - 1);
        tounison(out, m, 0, m - 1);
        while (infill >= needed) {
            grain(firstchunk, at);
            firstchunk = 0;
        }
        emit(out + m - 1, 1);
        tounison(out, m, m - 1, m);

        in += m;
        out += m;
        n -= m;
    }
}
