// SPDX-License-Identifier: AGPL-3.0-or-later
#include "engine/naturalvoice.h"

#include "engine/kernels.h"
#include "support/mathconst.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// A period that moves by more than this between estimates is a new note,
// whose waveform peak the marks must find again.
constexpr double newnote = 0.06;
// A mark this far from its waveform peak, two marks running, moves onto it.
constexpr double straylimit = 0.3;
// Estimates without a pitch in a row before the input takes over: a note
// change or a rough stretch inside a note holds the voice.
constexpr int unvoicedrun = 3;
// Seconds over which the voice's loudness follows the input's, and a power
// (-100 dB) below which neither counts.
constexpr double loudnesstime = 0.05;
constexpr double quiet = 1e-10;

}  // namespace

void pnaturalvoice::prepare(const pengineconfig &c, bool resize)
{
    config = c;
    if (!c.workable())
        return;
    const double rate = c.rate;
    // Lower notes than 70 Hz get grains narrower than two periods, which
    // keeps the latency within a frame of speech.
    natmaxperiod = c.natmaxperiod;
    natminperiod = std::max(2, int(rate / 1500.0));
    natdelay = c.naturallatency();
    // A DC blocker with its corner at 10 Hz.
    dcpole = 1.0 - 2.0 * pi * 10.0 / rate;
    natfade = std::max(1, int(0.008 * rate));
    // The oldest input a grain reads: two half-widths and a period and a
    // half (a mark moved back onto its peak) before the next output sample.
    natkeep = natdelay + 2 * natmaxperiod + 2 * std::max(c.maxperiod, natmaxperiod) + 8;
    // Pieces never exceed dethop.
    natsize = 2 * (natkeep + c.dethop);
    kernels::fresh(natin, resize, natsize);
    kernels::fresh(natacc, resize, natsize);
    transientfix = true;
    reset();
}

void pnaturalvoice::reset()
{
    std::fill(natin.get(), natin.get() + natsize, 0.0);
    std::fill(natacc.get(), natacc.get() + natsize, 0.0);
    natfill = natkeep;
    natemit = natfill - natdelay;
    natsynth = natemit;
    natmark = natemit;
    natperiod = 0.005 * config.rate;
    natratio = ratio;
    natgain = 0.0;
    natvoiced = false;
    natunvoiced = 0;
    natanchor = true;
    natstray = 0;
    natpendingcount = 0;
    natonsetcount = 0;
    natinpower = 0.0;
    natoutpower = 0.0;
    natinsum = 0.0;
    natoutsum = 0.0;
    natsumcount = 0;
    natlevel = 1.0;
    nattarget = 1.0;
    natlevelstep = 0.0;
    natdcin = 0.0;
    natdcout = 0.0;
}

void pnaturalvoice::process(const double *in, double *out, int n)
{
    if (n <= 0)
        return;
    if (!config.workable()) {
        std::fill(out, out + n, 0.0);
        return;
    }
    if (natfill + n > natsize)
        shift();
    std::copy(in, in + n, natin.get() + natfill);
    if (const double *marks = detector.marks) {
        // The marks are 1 at an onset and 0 elsewhere.
        for (int i = kernels::nextmark(marks, 0, n); i < n; i = kernels::nextmark(marks, i + 1, n)) {
            if (natonsetcount == natonsetqueue) {
                std::copy(natonsets + 1, natonsets + natonsetqueue, natonsets);
                --natonsetcount;
            }
            natonsets[natonsetcount++] = natfill + i;
        }
    }
    natfill += n;

    // The output in stretches from one grain to the next, each grain laid
    // just before the first sample it can reach, and an estimate made at the
    // piece's end taken up just before its last sample: as if the samples
    // came one by one, so that however the stream is cut, every sample sees
    // the same grains and the same voicing.
    const int end = natemit + n;
    bool estimated = !detector.fresh;
    while (natemit < end) {
        if (!estimated && natemit == end - 1) {
            schedule();
            estimated = true;
        }
        synthesis(natemit + 1);
        const int upto = std::clamp(int(std::floor(natsynth - natmaxperiod)), natemit + 1, estimated ? end : end - 1);
        voiceout(upto, out);
        out += upto - natemit;
        natemit = upto;
    }
    if (detector.fresh)
        followloudness();
}

void pnaturalvoice::voiceout(int end, double *out)
{
    const double *dry = natin.get();
    double *acc = natacc.get();

    // One pass, everything the samples carry held in locals: through the
    // members, every store to out could change them, and each sample would
    // wait for them to come back from memory. The overlap-add's DC goes
    // first: grains of a pure tone laid off its period leave one. At unison,
    // formants unmoved, the input itself is the voice, exactly natdelay late.
    const double pole = dcpole;
    const double step = 1.0 / natfade;
    const double target = natvoiced && (natratio != 1.0 || formant != 1.0) ? 1.0 : 0.0;
    const double levelstep = natlevelstep;
    double inpower = 0.0, outpower = 0.0;
    double before = natdcin, after = natdcout;
    double gain = natgain, level = natlevel;
    for (int u = natemit, k = 0; u < end; ++u, ++k) {
        const double x = acc[u];
        after = x - before + pole * after;
        before = x;
        inpower += dry[u] * dry[u];
        outpower += after * after;
        if (gain < target)
            gain = std::min(target, gain + step);
        else if (gain > target)
            gain = std::max(target, gain - step);
        level += levelstep;
        out[k] = gain * level * after + (1.0 - gain) * dry[u];
        acc[u] = 0.0;
    }
    natdcin = before;
    natdcout = after;
    natgain = gain;
    natlevel = level;
    natinsum += inpower;
    natoutsum += outpower;
    natsumcount += end - natemit;
}

void pnaturalvoice::followloudness()
{
    // The overlap-add's level against the input's over the same samples,
    // smoothed: how much of a pure tone the grains carry to its new pitch
    // depends on the ratio, and a pulse train's or a noise's loudness on
    // the grains' width, so the voice is held to the input's loudness. It
    // is measured from one estimate to the next and ramped to over the
    // stretch after, so that where a block ends plays no part.
    const double keep = std::exp(-natsumcount / (loudnesstime * config.rate));
    natinpower = keep * natinpower + (1.0 - keep) * natinsum / natsumcount;
    natoutpower = keep * natoutpower + (1.0 - keep) * natoutsum / natsumcount;
    natlevel = nattarget;
    nattarget = std::clamp(std::sqrt((natinpower + quiet) / (natoutpower + quiet)), 0.25, 4.0);
    natlevelstep = (nattarget - natlevel) / config.dethop;
    natinsum = natoutsum = 0.0;
    natsumcount = 0;
}

void pnaturalvoice::shift()
{
    // Everything the grains, the marks and the output still need lies in
    // the last natkeep samples.
    const int by = natfill - natkeep;
    std::memmove(natin.get(), natin.get() + by, sizeof(double) * natkeep);
    std::memmove(natacc.get(), natacc.get() + by, sizeof(double) * natkeep);
    std::fill(natacc.get() + natkeep, natacc.get() + natsize, 0.0);
    natfill -= by;
    natemit -= by;
    natmark -= by;
    natsynth -= by;
    for (int i = 0; i < natonsetcount; ++i)
        natonsets[i] -= by;
    for (int i = 0; i < natpendingcount; ++i)
        natpending[i].at -= by;
}

void pnaturalvoice::schedule()
{
    if (rule.follows())
        ratio = rule.ratio(detector.cls);

    const int span = config.yinwin + config.lagcount;
    natdetection d;
    d.at = natfill - 0.5 * span;
    d.ratio = ratio;
    const double period = detector.freq > 0.0 ? config.rate / detector.freq : 0.0;
    // Estimates without a clear period are noise, breath or a consonant.
    if (detector.clear && period >= natminperiod && period <= config.maxperiod)
        d.period = period;
    if (natpendingcount == natqueue) {
        std::copy(natpending + 1, natpending + natqueue, natpending);
        --natpendingcount;
    }
    natpending[natpendingcount++] = d;
}

double pnaturalvoice::peak(double from, double to) const
{
    // The loudest point of the waveform, its square summed over a few
    // samples around it so that one spike does not decide.
    const double *x = natin.get();
    const int lo = std::max(1, int(std::ceil(from))), hi = std::min(natfill - 2, int(std::floor(to)));
    double best = -1.0;
    int at = lo;
    for (int i = lo; i <= hi; ++i) {
        const double e = x[i - 1] * x[i - 1] + x[i] * x[i] + x[i + 1] * x[i + 1];
        if (e > best) {
            best = e;
            at = i;
        }
    }
    return at;
}

void pnaturalvoice::synthesis(int end)
{
    // Each grain is laid while its widest reach is still ahead of the output,
    // so none falls partly on samples already out: however the stream is
    // cut into pieces, every grain is heard whole.
    while (natsynth - natmaxperiod < end) {
        const double s = natsynth;
        while (natpendingcount > 0 && natpending[0].at <= s) {
            const natdetection &d = natpending[0];
            if (d.period > 0.0) {
                if (!natvoiced || std::fabs(d.period / natperiod - 1.0) > newnote)
                    natanchor = true;
                natperiod = d.period;
                natvoiced = true;
                natunvoiced = 0;
            } else if (++natunvoiced >= unvoicedrun) {
                natvoiced = false;
            }
            natratio = d.ratio;
            std::copy(natpending + 1, natpending + natpendingcount, natpending);
            --natpendingcount;
        }
        if (!rule.follows())
            natratio = ratio;

        // The transient fix: an onset puts the marks on its attack, so the
        // grain that carries it is laid down rather than passed by.
        int reached = 0;
        while (reached < natonsetcount && natonsets[reached] <= s)
            ++reached;
        if (reached > 0) {
            natanchor = natanchor || transientfix;
            std::copy(natonsets + reached, natonsets + natonsetcount, natonsets);
            natonsetcount -= reached;
        }
        const double period = natperiod;
        if (natanchor) {
            natmark = peak(s - period, s);
            natanchor = false;
            natstray = 0;
        }
        // The latest mark at or before the grain's place: shifting up uses a
        // mark several times, shifting down passes some by.
        while (natmark + period <= s) {
            natmark += period;
            const double stray = peak(natmark - 0.5 * period, natmark + 0.5 * period) - natmark;
            natstray = std::fabs(stray) > straylimit * period ? natstray + 1 : 0;
            if (natstray >= 2 && natmark + stray <= s) {
                natmark += stray;
                natstray = 0;
            }
        }
        // Grains laid one period over the ratio apart, at a level that keeps
        // the loudness whatever the ratio and the half-width (the output's
        // level then follows the input's, below). Shifting up they reach one
        // output period either side, not a whole input period: wider ones
        // overlap in antiphase and cancel the partial a pure tone gives (all
        // of it an octave up).
        double half = std::min({period, double(natmaxperiod), period / natratio});
        // A grain resampled to move its formants up reads the input faster:
        // it stays within one input period (more would carry the input's
        // own pitch into it) and within the half-width the delay holds.
        if (formant > 1.0)
            half = std::min(half, std::min(period, double(natmaxperiod)) / formant);
        grain(s, natmark, half, std::sqrt(period / (natratio * half)));
        natsynth += period / natratio;
    }
}

void pnaturalvoice::grain(double s, double a, double half, double gain)
{
    // Output sample u takes input a + (u - s), by four-point interpolation
    // with the same weights all through the grain; with the formants moved,
    // input a + (u - s) * formant, the window staying in the output's time.
    const int first = int(std::ceil(s - half)), last = int(std::floor(s + half));
    const double shift = a - s;
    const int whole = int(std::floor(shift));
    const double f = shift - whole;
    const kernels::cubicweights weights(f);
    const double step = pi / half;
    double *acc = natacc.get();
    // One loop for either reading, its values in locals: through the
    // members, every store to acc could change them. The window 0.5 + 0.5
    // cos by a rotating phasor.
    auto lay = [&](auto input) {
        double c = std::cos((first - s) * step), sn = std::sin((first - s) * step);
        const double dc = std::cos(step), ds = std::sin(step);
        for (int u = first; u <= last; ++u) {
            const double w = 0.5 * gain * (1.0 + c);
            acc[u] += w * input(u);
            const double next = c * dc - sn * ds;
            sn = sn * dc + c * ds;
            c = next;
        }
    };
    const double *in = natin.get();
    if (const double moved = formant; moved == 1.0)
        lay([x = in + whole, weights](int u) { return weights.at(x + u); });
    else
        lay([in, a, s, moved](int u) { return kernels::cubicat(in, a + (u - s) * moved); });
}
