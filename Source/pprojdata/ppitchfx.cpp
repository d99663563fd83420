// SPDX-License-Identifier: AGPL-3.0-or-later
#include "pprojdata/ppitchfx.h"

#include "support/wide.h"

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

// Sum of the squared differences of a[0 .. n) and b[0 .. n), in this order:
// both searches sum this way, so the fast one can repeat a plain sum exactly.
double squareddistance(const double *a, const double *b, int n)
{
    double e = 0.0;
    for (int k = 0; k < n; ++k) {
        const double d = a[k] - b[k];
        e += d * d;
    }
    return e;
}

// energy[i] = sum of x[0 .. i) squared, for i = 0 ... n. Four stretches are
// summed side by side, so that the additions need not wait for each other,
// and then each is carried on from the total before it.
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

// The smallest of x[0 .. n), none of them not a number; eight at a time, so
// that the comparisons need not wait for each other and go into vector code.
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

// The first j from `from` up to `end` with marks[j] not 0, or end. Markers
// are rare, so whole blocks are passed over while they hold only zero bits.
int nextmark(const double *marks, int from, int end)
{
    static constexpr double zeros[32] = {};
    int j = from;
    while (j + 32 <= end && std::memcmp(marks + j, zeros, sizeof zeros) == 0)
        j += 32;
    while (j < end && marks[j] == 0.0)
        ++j;
    return j;
}

// How far an error or difference sum from a correlation by FFT may lie from
// the plain sum, for stretches of this energy: the rounding of either comes
// to about 1e-13 of it at the lengths used, so this leaves a wide margin.
double roundingbound(double energy) { return 1e-10 * energy; }

// Cubic interpolation of x at pos; a whole position reads only its own
// sample.
double cubicat(const double *x, double pos)
{
    const int i = int(pos);
    const double f = pos - i;
    return f == 0.0 ? x[i] : ppitchfx::cubicweights(f).at(x + i);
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

    // A restart at the rate the buffers are sized for only clears them: the
    // owner re-initialises on the audio thread, which must not allocate.
    const bool resize = rate != sizedfor || !grainbuf;
    auto fresh = [resize](std::unique_ptr<double[]> &buf, int n) {
        if (resize)
            buf = zeroed(n);
        else
            std::fill_n(buf.get(), n, 0.0);
    };

    detacc = 0;
    detsize = 4 * detwin;
    fresh(detbuf, detsize);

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

    // markbuf is cleared below, so nothing in it is analysed yet.
    infill = 0;
    outfill = 0;
    markpos = 0;
    readpos = 0.0;

    prepharmony();
    // A detune-only change pending now skips the low-pass setup, and the first
    // grain must not run through a filter without coefficients.
    if (!lowpass.designed())
        setuplowpass();

    grainsize = grainlen + 1;
    fresh(grainbuf, grainsize);
    splicepos = 0;
    splicefrac = 0.0;

    insize = outsize = marksize = 4 * grainlen + 2 * maxperiod;
    fresh(outfifo, outsize);
    fresh(infifo, insize);
    fresh(markbuf, marksize);

    difflen = lagcount;
    fresh(diffbuf, difflen);
    diffbuf[0] = 1.0;

    if (resize) {
        lagcorr.setup(yinwin, lagcount - 1);
        splicecorr.setup(fadelen, maxperiod - 1);
    }
    const int detection = (yinwin + lagcount) + 2 * lagcount;
    const int splice = (maxperiod + fadelen) + maxperiod;
    fresh(searchbuf, std::max(detection, splice));

    initnatural(resize);
    sizedfor = rate;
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
    readpos = 0.0;
    sethop();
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

    sethop();
}

void ppitchfx::sethop()
{
    if (voice == pfxvoice_classic) {
        hop = int(grainlen / ratio);
        readstep = double(grainlen) / hop;
        needed = (ratio < 1.0 ? hop : grainlen) + maxperiod;
        return;
    }
    // The true ratio as the step: the grain yields the outputs whose read
    // positions fall inside it, counted on from where the last grain's left
    // off, so the fraction of a hop is carried, never dropped. The hop then
    // takes two lengths in turn; what a grain needs is set by the longer, so
    // it stays put while the hop alternates.
    readstep = ratio;
    hop = readsfrom(readpos);
    needed = (ratio < 1.0 ? readsfrom(0.0) : grainlen) + maxperiod;
}

int ppitchfx::readsfrom(double start) const
{
    int count = int(std::ceil((grainlen - start) / readstep));
    if (start + count * readstep < grainlen)
        ++count;
    else if (count > 0 && start + (count - 1) * readstep >= grainlen)
        --count;
    return count;
}

int ppitchfx::periodestimateplain(const double *x, int lagcount, int yinwin, double *diff)
{
    double sum = 0.0;
    double best = 1000000.0;
    int bestlag = 0;
    for (int tau = 1; tau < lagcount; ++tau) {
        const double d = squareddistance(x, x + tau, yinwin);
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

MIROVANE_WIDE int ppitchfx::periodestimate(const double *x, double *diff)
{
    if (lagcount < 2)
        return 0;
    const int span = yinwin + lagcount - 1;
    double *energy = searchbuf.get();
    double *sum = energy + span + 1;  // running sum of d up to each lag
    double *err = sum + lagcount;     // how far diff[tau] may be from the plain one
    runningenergy(x, span, energy);
    if (energy[span] == 0.0 && std::all_of(x, x + span, [](double v) { return v == 0.0; })) {
        // Silence: every d and d' is 0, so no candidate passes and lag 1 is
        // the first of the smallest.
        std::fill(diff + 1, diff + lagcount, 0.0);
        return 1;
    }
    const double eta = roundingbound(energy[span]);
    if (!std::isfinite(eta) || eta == 0.0)
        return periodestimateplain(x, lagcount, yinwin, diff);

    // d(tau) = E0 + E(tau) - 2 r(tau): the window's energy, that of the
    // stretch tau later and their correlation.
    lagcorr.setwindow(x, yinwin);
    double running = 0.0;
    double best = 1000000.0, besterr = 0.0;
    int bestlag = 0;
    for (int block = 1; block < lagcount; block += lagcorr.block()) {
        const int blockend = std::min(block + lagcorr.block(), lagcount);
        const double *r = lagcorr.correlate(x + block, blockend - block) - block;
        // The values a few dozen lags at a time, only as far as the decisions
        // go: a clear period ends them early.
        for (int from = block; from < blockend; from += 32) {
            const int end = std::min(from + 32, blockend);
            // The values in vector code, then their running sum, which waits
            // on each addition.
            for (int tau = from; tau < end; ++tau)
                diff[tau] = energy[yinwin] + (energy[tau + yinwin] - energy[tau]) - 2.0 * r[tau];
            for (int tau = from; tau < end; ++tau) {
                running += diff[tau];
                sum[tau] = running;
            }
            for (int tau = from; tau < end; ++tau) {
                diff[tau] = tau * diff[tau] / sum[tau];
                // Both sums stray by at most sigma: tau eta plus their own
                // rounding. A sum that may be 0 leaves the value unknown (the
                // bound comes out infinite).
                const double sigma = tau * eta + 1e-12 * std::fabs(sum[tau]);
                const double room = std::max(sum[tau] - 2.0 * sigma, 0.0);
                err[tau] = 2.0 * (tau * eta + std::fabs(diff[tau]) * sigma) / room;
            }
            // d'(1) = d(1) / d(1) comes out exactly 1 both ways once d(1) is
            // surely not 0, however small it is beside the bound.
            if (from == 1 && sum[1] > eta)
                err[1] = 0.0;

            // The plain loop's decisions, each taken only when it comes out
            // the same for every value within the bounds (so never on
            // not-a-number); otherwise the plain loop takes over.
            for (int tau = from; tau < end; ++tau) {
                if (tau >= 5) {
                    const int c = tau - 3;
                    const double at = diff[c], next = diff[c + 1];
                    const double atlow = at - err[c], athigh = at + err[c];
                    if (!(atlow >= 0.15) && !(next + err[c + 1] <= atlow)) {
                        if (athigh < 0.15 && next - err[c + 1] > athigh)
                            return c;
                        return periodestimateplain(x, lagcount, yinwin, diff);
                    }
                }
                if (diff[tau] + err[tau] < best - besterr) {
                    best = diff[tau];
                    besterr = err[tau];
                    bestlag = tau;
                } else if (!(diff[tau] - err[tau] >= best + besterr)) {
                    return periodestimateplain(x, lagcount, yinwin, diff);
                }
            }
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
    // A class reaches from a third of a semitone below its pitch to two
    // thirds above.
    return int(octaves(freq) * 12 + 0.3333) % 12;
}

double ppitchfx::octaves(double freq) { return std::log10(freq / 13.75) / 0.3010299956639812; }

void ppitchfx::detect()
{
    detacc += hop;
    if (detacc < dethop)
        return;
    detacc -= dethop;

    const int c = plainloops ? periodestimateplain(detbuf.get(), lagcount, yinwin, diffbuf.get())
                             : periodestimate(detbuf.get(), diffbuf.get());
    const double freq = refinedpitch(diffbuf.get(), c, maxperiod, rate);
    pitchfreq.store(freq, std::memory_order_release);
    if (mode != pfxmode_fixed)
        setratio(pitchclass(freq));
}

void ppitchfx::markonsets(double *marks, int count)
{
    dcblockstate.processInPlace(marks, count, dcblock.cascade);
    // The envelopes in locals: written through this, every marker store could
    // change them and they would go through memory on every sample.
    double fast = envfast, slow = envslow;
    bool in = intransient;
    for (int i = 0; i < count; ++i) {
        const double a = std::fabs(marks[i]) + 1e-20;
        if (!in) {
            fast = fast * attackcoef + a * attackgain;
            slow = slow * avgcoef + (fast + 1e-20) * avggain;
            in = fast > slow + 0.0007;
            marks[i] = in ? 1.0 : 0.0;
        } else {
            fast = fast * releasecoef + a * releasegain;
            slow = slow * avgcoef + (fast + 1e-20) * avggain;
            if ((slow + 0.0007) * 0.45 > fast)
                in = false;
            marks[i] = 0.0;
        }
    }
    envfast = fast;
    envslow = slow;
    intransient = in;
}

int ppitchfx::splicesearchplain(const double *fifo, int p, int lo, int copylen, int fadelen, int hop,
                                int maxperiod)
{
    int best = lo;
    double least = 1000000.0;
    for (int j = lo + 1; j < maxperiod; ++j) {
        const double e = squareddistance(fifo + p + copylen, fifo + hop - fadelen + j, fadelen);
        if (e < least) {
            least = e;
            best = j;
        }
    }
    return best;
}

MIROVANE_WIDE int ppitchfx::splicesearch(const double *fifo, int p, int lo, int hop, int end)
{
    const int first = lo + 1, count = end - first;
    if (count < 1 || fadelen < 1)
        return splicesearchplain(fifo, p, lo, copylen, fadelen, hop, end);
    const double *old = fifo + p + copylen;
    const double *fresh = fifo + hop - fadelen + first;  // offset first + m starts at fresh + m
    const int span = count + fadelen - 1;
    double *energy = searchbuf.get();
    double *e = energy + span + 1;
    runningenergy(fresh, span, energy);
    double oldenergy = 0.0;
    for (int k = 0; k < fadelen; ++k)
        oldenergy += old[k] * old[k];
    const double eta = roundingbound(oldenergy + energy[span]);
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
    const double estimate = smallest(e, count);

    // Only offsets within rounding of the least can be the plain search's
    // choice. Their plain sums settle it, the first of equals winning; none
    // can beat an exact 0.
    int best = lo;
    double least = 1000000.0;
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

int ppitchfx::onsetoffset()
{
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
int ppitchfx::splicefloor() const { return std::max(0, fadelen - hop); }

int ppitchfx::spliceoffset(int p)
{
    const int onset = onsetoffset();
    if (onset >= 0)
        return onset;
    const int lo = splicefloor();
    return plainloops ? splicesearchplain(infifo.get(), p, lo, copylen, fadelen, hop, maxperiod)
                      : splicesearch(infifo.get(), p, lo, hop, maxperiod);
}

double ppitchfx::splicefraction(const double *fifo, int p, int t, int lo, int copylen, int fadelen, int hop,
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

MIROVANE_WIDE void ppitchfx::resample(const double *grain, double step, int count, double *out)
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

MIROVANE_WIDE void ppitchfx::resampleexact(const double *grain, double start, double step, int count, double *out)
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

void ppitchfx::splicegrain()
{
    const int p = splicepos;
    std::copy(infifo.get() + p, infifo.get() + p + copylen, grainbuf.get() + 1);
    const int t = spliceoffset(p);
    splicepos = t;
    for (int k = 0; k < fadelen; ++k) {
        const double g = double(k) / fadelen;
        grainbuf[1 + copylen + k] = g * infifo[hop - fadelen + t + k] + (1.0 - g) * infifo[p + copylen + k];
    }
}

void ppitchfx::splicegrainexact()
{
    // The splice lands between samples: a whole-sample splice drifts the phase
    // by up to half a sample per grain, and not evenly, which leaves the voice
    // a cent or two off the interval. The search runs on whole samples; the
    // fraction comes from the error's parabola around its least, plus the
    // fraction the copied stretch itself started at.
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
        t = plainloops ? splicesearchplain(fifo, p, lo, copylen, fadelen, hop, end)
                       : splicesearch(fifo, p, lo, hop, end);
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

void ppitchfx::grain(int firstchunk)
{
    detect();
    shiftleft(detbuf.get(), hop, detfill);
    detfill = std::max(0, detfill - hop);
    if (transientfix && markpos < infill)
        markonsets(markbuf.get() + markpos, infill - markpos);

    grainbuf[0] = grainbuf[grainsize - 1];
    if (voice == pfxvoice_classic)
        splicegrain();
    else
        splicegrainexact();

    shiftleft(infifo.get(), hop, infill);
    if (transientfix)
        shiftleft(markbuf.get(), hop, infill);
    infill -= hop;
    if (transientfix)
        markpos = infill;

    lowpassstate.processInPlace(grainbuf.get() + 1, grainlen, lowpass.cascade);
    if (voice == pfxvoice_classic)
        resample(grainbuf.get(), readstep, hop, outfifo.get() + outfill);
    else
        resampleexact(grainbuf.get(), readpos, readstep, hop, outfifo.get() + outfill);
    outfill += hop;

    // The chunk that restarted the stream gets only the newest samples of
    // the first grain. Measured against this grain's own hop: a detection in
    // it may have changed the hop.
    if (firstchunk > 0 && hop > firstchunk) {
        const int drop = hop - firstchunk;
        shiftleft(outfifo.get(), drop, outfill);
        outfill -= drop;
    }

    if (voice != pfxvoice_classic) {
        // Rounding may leave the carry a hair below 0, which would read before
        // the grain.
        readpos = std::max(0.0, readpos + hop * readstep - grainlen);
        sethop();
    }
}

void ppitchfx::push(const double *in, double *out, int n)
{
    if (!workable()) {
        std::fill(out, out + std::max(0, n), 0.0);
        return;
    }
    if (voice == pfxvoice_natural) {
        pushnatural(in, out, n);
        return;
    }
    natfed = false;
    const int total = n;
    while (n > 0) {
        const int chunk = std::min(n, insize - infill);
        int firstchunk = 0;
        if (restart == -1) {
            // The exact voice primes a hop less one sample more of history: the
            // samples in flight then start at their most, and no gap opens
            // later when the hop changes between its two lengths.
            const int history = voice == pfxvoice_classic ? 0 : hop - 1;
            infill = std::max(0, needed + history - chunk);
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
