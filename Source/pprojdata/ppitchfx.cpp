// SPDX-License-Identifier: AGPL-3.0-or-later
#include "pprojdata/ppitchfx.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr double pi = 3.14159265358979323846;
constexpr double maxrate = 4.0e6;

std::unique_ptr<double[]> zeroed(int n) { return std::unique_ptr<double[]>(new double[n]()); }

// Moves the entries from `from` up to `fill` to the front.
void shiftleft(double *buf, int from, int fill)
{
    if (fill > from)
        std::memmove(buf, buf + from, sizeof(double) * (fill - from));
}

double fixedratio(int s)
{
    if (s == 0)
        return 1.0;
    return s > 0 ? pscales[(s - 1) % 12] : 1.0 / pscales[(-s - 1) % 12];
}

}  // namespace

// A grain shorter than 4 samples leaves no whole hop at the widest ratio the
// controls give (about 2.7), and a hop of 0 would never consume input. Every
// other length is then long enough too. Nonsense rates (0, 100 Hz, negative)
// fail here and get a silent voice.
bool ppitchfx::workable() const { return grainlen >= 4; }

void ppitchfx::init(double samplerate, std::atomic<pfxchangetype> *pending)
{
    change = pending;
    rate = samplerate;

    // A host's nonsense rate (not a number, infinite, absurdly high) must not
    // reach the conversions below; it gives lengths of 0 and a silent voice.
    const double r = std::isfinite(rate) && rate > 0.0 && rate <= maxrate ? rate : 0.0;
    copylen = int(0.0035 * r);
    fadelen = int(0.0025 * r);
    maxperiod = int(0.019 * r);
    grainlen = copylen + fadelen;
    dethop = int(0.008 * r);
    detwin = int(0.038 * r);
    lagcount = int(detwin * 0.5);
    yinwin = int(lagcount * 0.55);
    pitchfreq.store(0.0, std::memory_order_release);
    if (!workable())
        return;

    detacc = 0;
    detsize = 4 * detwin;
    detbuf = zeroed(detsize);

    transientfix = true;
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

    // markbuf is reallocated below, so nothing in it is analysed yet.
    infill = 0;
    outfill = 0;
    markpos = 0;

    prepharmony();
    // A detune-only change pending now skips the low-pass setup, and the first
    // grain must not run through a filter without coefficients.
    if (!lowpass.designed())
        setuplowpass();

    grainsize = grainlen + 1;
    grainbuf = zeroed(grainsize);
    splicepos = 0;

    insize = outsize = marksize = 4 * grainlen + 2 * maxperiod;
    outfifo = zeroed(outsize);
    infifo = zeroed(insize);
    markbuf = zeroed(marksize);

    difflen = lagcount;
    diffbuf = zeroed(difflen);
    diffbuf[0] = 1.0;

    restart = -1;
}

void ppitchfx::prepharmony()
{
    if (!workable())
        return;
    setratio(0);
    if (change->load(std::memory_order_acquire) == pfxchange_detune)
        return;
    setuplowpass();
    restart = -1;
    infill = 0;
    outfill = 0;
    markpos = 0;
}

void ppitchfx::setuplowpass()
{
    const double fc = ratio > 1.0 ? 0.5 * rate / ratio : 0.49 * rate * ratio;
    lowpass.setup(fc / rate);
}

void ppitchfx::setratio(int w)
{
    if (mode == pfxmode_fixed) {
        ratio = fixedratio(semitones);
    } else if (mode == pfxmode_harmony) {
        const int column = ((w >= 0 && w <= 11 ? w : 0) + keyshift) % 12;
        ratio = pscales[pharmonies[harmonyrow][column]];
    } else {
        // keynote counts from C, w from A.
        double h = mode == pfxmode_keymodu ? semitones + keynote : keynote + 3 - (w - semitones);
        if (mode == pfxmode_keyforce && h < -7)
            h += 12;
        if (h > 14)
            h -= 12;
        else if (h < -14)
            h += 12;
        ratio = std::pow(2.0, h / 12);
    }

    if (detune != 0.0) {
        const double d = std::pow(1.05946309435929, std::fabs(detune));
        ratio = detune > 0.0 ? ratio * d : ratio / d;
    }

    hop = int(grainlen / ratio);
    needed = (ratio < 1.0 ? hop : grainlen) + maxperiod;
    readstep = double(grainlen) / hop;
}

int ppitchfx::periodestimate(const double *x, int lagcount, int yinwin, double *diff)
{
    double sum = 0.0;
    double best = 1000000.0;
    int bestlag = 0;
    for (int tau = 1; tau < lagcount; ++tau) {
        double d = 0.0;
        for (int k = 0; k < yinwin; ++k) {
            const double e = x[k] - x[k + tau];
            d += e * e;
        }
        sum += d;
        if (sum == 0.0)
            sum = 1e-20;
        diff[tau] = tau * d / sum;

        if (tau >= 5) {
            const int c = tau - 3;
            if (diff[c] < 0.15 && diff[c + 1] > diff[c])
                return c;
        }
        if (diff[tau] < best) {
            best = diff[tau];
            bestlag = tau;
        }
    }
    return bestlag;
}

double ppitchfx::refinedpitch(const double *diff, int c, int maxperiod, double rate)
{
    double period = c;
    if (c != 0 && c != maxperiod - 1) {
        const double before = diff[c - 1], at = diff[c], after = diff[c + 1];
        period = c + 0.5 * (before - after) / (before - 2.0 * at + after);
    }
    // A flat parabola gives an infinite period or none at all.
    return period > 0.0 ? rate / period : 0.0;
}

int ppitchfx::pitchclass(double freq)
{
    if (freq == 0.0)
        return 0;
    // 13.75 Hz is an A; a class reaches from a third of a semitone below its
    // pitch to two thirds above.
    return int(std::log10(freq / 13.75) / 0.3010299956639812 * 12 + 0.3333) % 12;
}

void ppitchfx::detect()
{
    detacc += hop;
    if (detacc < dethop)
        return;
    detacc -= dethop;

    const int c = periodestimate(detbuf.get(), lagcount, yinwin, diffbuf.get());
    const double freq = refinedpitch(diffbuf.get(), c, maxperiod, rate);
    pitchfreq.store(freq, std::memory_order_release);
    if (mode != pfxmode_fixed)
        setratio(pitchclass(freq));
}

void ppitchfx::markonsets()
{
    double *marks = markbuf.get() + markpos;
    const int count = infill - markpos;
    dcblockstate.processInPlace(marks, count, dcblock.cascade);
    for (int i = 0; i < count; ++i) {
        const double a = std::fabs(marks[i]) + 1e-20;
        if (!intransient) {
            envfast = envfast * attackcoef + a * attackgain;
            envslow = envslow * avgcoef + (envfast + 1e-20) * avggain;
            intransient = envfast > envslow + 0.0007;
            marks[i] = intransient ? 1.0 : 0.0;
        } else {
            envfast = envfast * releasecoef + a * releasegain;
            envslow = envslow * avgcoef + (envfast + 1e-20) * avggain;
            if ((envslow + 0.0007) * 0.45 > envfast)
                intransient = false;
            marks[i] = 0.0;
        }
    }
}

int ppitchfx::splicesearch(const double *fifo, int p, int lo, int copylen, int fadelen, int hop,
                           int maxperiod)
{
    int best = lo;
    double least = 1000000.0;
    for (int j = lo + 1; j < maxperiod; ++j) {
        double e = 0.0;
        for (int k = 0; k < fadelen; ++k) {
            const double d = fifo[p + copylen + k] - fifo[hop - fadelen + j + k];
            e += d * d;
        }
        if (e < least) {
            least = e;
            best = j;
        }
    }
    return best;
}

int ppitchfx::spliceoffset(int p)
{
    if (transientfix && ratio < 1.0) {
        // Shifting down skips input: end the crossfade on an onset so that the
        // next grain starts with it.
        for (int j = 1; j < maxperiod; ++j) {
            double &mark = markbuf[hop - fadelen + j];
            if (mark == 1.0) {
                mark = 0.0;
                return std::max(0, j - fadelen);
            }
        }
    } else if (transientfix) {
        // Shifting up repeats input: start the crossfade on an onset, and jump
        // as far as possible past one already used.
        for (int j = fadelen; j < fadelen + maxperiod; ++j) {
            double &mark = markbuf[hop - fadelen + j];
            if (mark == 1.0) {
                mark = -1.0;
                return std::min(j, maxperiod - 1);
            }
            if (mark == -1.0)
                return maxperiod - 1;
        }
    }
    // Above a ratio of grainlen / fadelen the hop is shorter than the
    // crossfade, and small offsets would start it before the FIFO.
    const int lo = std::max(0, fadelen - hop);
    return splicesearch(infifo.get(), p, lo, copylen, fadelen, hop, maxperiod);
}

void ppitchfx::resample(const double *grain, double step, int count, double *out)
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

void ppitchfx::grain(int firstchunk)
{
    detect();
    shiftleft(detbuf.get(), hop, detfill);
    detfill = std::max(0, detfill - hop);
    if (transientfix && markpos < infill)
        markonsets();

    const int p = splicepos;
    grainbuf[0] = grainbuf[grainsize - 1];
    std::copy(infifo.get() + p, infifo.get() + p + copylen, grainbuf.get() + 1);
    const int t = spliceoffset(p);
    splicepos = t;
    for (int k = 0; k < fadelen; ++k) {
        const double g = double(k) / fadelen;
        grainbuf[1 + copylen + k] = g * infifo[hop - fadelen + t + k] + (1.0 - g) * infifo[p + copylen + k];
    }

    shiftleft(infifo.get(), hop, infill);
    if (transientfix)
        shiftleft(markbuf.get(), hop, infill);
    infill -= hop;
    if (transientfix)
        markpos = infill;

    lowpassstate.processInPlace(grainbuf.get() + 1, grainlen, lowpass.cascade);
    resample(grainbuf.get(), readstep, hop, outfifo.get() + outfill);
    outfill += hop;

    // The chunk that restarted the stream gets only the newest samples of
    // the first grain. Measured against this grain's own hop: a detection in
    // it may have changed the hop.
    if (firstchunk > 0 && hop > firstchunk) {
        const int drop = hop - firstchunk;
        shiftleft(outfifo.get(), drop, outfill);
        outfill -= drop;
    }
}

void ppitchfx::push(const double *in, double *out, int n)
{
    if (!workable()) {
        std::fill(out, out + std::max(0, n), 0.0);
        return;
    }
    const int total = n;
    while (n > 0) {
        const int chunk = std::min(n, insize - infill);
        int firstchunk = 0;
        if (restart == -1) {
            infill = std::max(0, needed - chunk);
            detfill = std::max(0, detwin - chunk);
            restart = total;
            detacc = 0;
            firstchunk = chunk;
        }

        std::copy(in, in + chunk, infifo.get() + infill);
        if (transientfix)
            std::copy(in, in + chunk, markbuf.get() + infill);
        infill += chunk;
        std::copy(in, in + chunk, detbuf.get() + detfill);
        detfill += chunk;

        while (infill >= needed) {
            grain(firstchunk);
            firstchunk = 0;
        }

        const int k = std::min(outfill, chunk);
        std::copy(outfifo.get(), outfifo.get() + k, out);
        std::fill(out + k, out + chunk, 0.0);
        shiftleft(outfifo.get(), k, outfill);
        outfill -= k;

        in += chunk;
        out += chunk;
        n -= chunk;
    }
}
