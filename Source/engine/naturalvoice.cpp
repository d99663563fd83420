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
// How much better the held period must fit than one an octave up for the
// voice to keep it, and how badly the octave must fit: a clean note an
// octave up repeats all but perfectly at both.
constexpr double octavehold = 0.5;
constexpr double octavefloor = 0.01;
// An estimate without a clear period inside a note (a choir's beating, a
// rough or breathy stretch) keeps the note's period while the waveform still
// repeats at it with half its power or more.
constexpr double roughhold = 0.5;
// How far from a period on the next mark is looked for: the period moves
// less than this between two marks even in a wide vibrato.
int followreach(double period) { return std::max(2, int(0.02 * period)); }
// Estimates without a pitch in a row before the input takes over: a note
// change or a rough stretch inside a note holds the voice.
constexpr int unvoicedrun = 3;
// Seconds over which the voice's loudness follows the input's, and a power
// (-100 dB) below which neither counts.
constexpr double loudnesstime = 0.05;
constexpr double quiet = pdetector::quietpower;

}  // namespace

void pnaturalvoice::prepare(const pengineconfig &c, bool resize)
{
    config = c;
    if (!c.workable())
        return;
    const double rate = c.rate;
    // Lower notes than the widest grain's (70 Hz in Full, the range's lowest
    // note in Mid and High) get grains narrower than two periods, which
    // keeps the latency within a frame of speech. The highest notes shifted
    // reach a piccolo's or a whistle's top.
    natmaxperiod = c.natmaxperiod;
    natminperiod = std::max(2, int(rate / 2700.0));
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
    kernels::fresh(natcorr, resize, 2 * followreach(c.maxperiod) + 3);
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
    natwaiting = true;
    natunvoicednote = false;
    natquiet = 0;
    natvoiced = false;
    natunvoiced = 0;
    natanchor = true;
    natheld = 0.0;
    natheldmisses = 0;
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

    // A note after silence is the grains' alone, fading in from the
    // silence: the input passes again once they have taken over (at once
    // at unison, where it is the voice). The stream starts from silence.
    // Breath or a consonant after silence passes, as it does after a note.
    const bool shifts = natratio != 1.0 || formant != 1.0;
    const bool passing = !shifts || natunvoicednote;
    auto silent = [&](double power, bool &waiting, int &quietrun, double gain) {
        quietrun = power < quiet ? quietrun + 1 : 0;
        if (quietrun >= config.silence && !natvoiced)
            waiting = true;
        else if (gain == 1.0 || (passing && quietrun == 0))
            waiting = false;
        return waiting && shifts;
    };

    // Without a pitch, once the voice has faded out and its last grains have
    // passed, the pass below gives the input itself: a copy does. The
    // loudness sums it would add to are dropped unread until the next note
    // starts.
    if (!natvoiced && natgain == 0.0 && natdcin == 0.0 && natdcout == 0.0 && natlevelstep == 0.0) {
        // Counted rather than searched for, so that it goes into vector code.
        int64_t laid = 0;
        for (int u = natemit; u < end; ++u)
            laid += acc[u] != 0.0;
        if (laid == 0) {
            for (int u = natemit, k = 0; u < end; ++u, ++k)
                out[k] = silent(dry[u] * dry[u], natwaiting, natquiet, 0.0) ? 0.0 : 0.0 + dry[u];
            return;
        }
    }

    // One pass, everything the samples carry held in locals: through the
    // members, every store to out could change them, and each sample would
    // wait for them to come back from memory. The overlap-add's DC goes
    // first: grains of a pure tone laid off its period leave one. At unison,
    // formants unmoved, the input itself is the voice, exactly natdelay late.
    const double pole = dcpole;
    const double step = 1.0 / natfade;
    // From silence there is nothing to fade from: the grains come in over a
    // millisecond.
    const double rise = std::max(step, 1.0 / (0.001 * config.rate));
    const double target = natvoiced && shifts ? 1.0 : 0.0;
    const double levelstep = natlevelstep;
    double inpower = 0.0, outpower = 0.0;
    double before = natdcin, after = natdcout;
    double gain = natgain, level = natlevel;
    bool waiting = natwaiting;
    int quietrun = natquiet;
    for (int u = natemit, k = 0; u < end; ++u, ++k) {
        const double x = acc[u];
        after = x - before + pole * after;
        before = x;
        const double power = dry[u] * dry[u];
        inpower += power;
        outpower += after * after;
        gain = kernels::toward(gain, target, waiting && shifts ? rise : step, step);
        level += levelstep;
        const double passes = silent(power, waiting, quietrun, gain) ? 0.0 : 1.0 - gain;
        out[k] = gain * level * after + passes * dry[u];
        acc[u] = 0.0;
    }
    natwaiting = waiting;
    natquiet = quietrun;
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
    // Without a pitch there are no grains to measure: the level waits, as
    // it was, for the next note. A note's first stretch may be a few samples
    // long: it is measured with the next.
    if (!natvoiced) {
        natlevel = nattarget;
        natlevelstep = 0.0;
        natinsum = natoutsum = 0.0;
        natsumcount = 0;
        return;
    }
    if (natsumcount < config.dethop / 2)
        return;
    const double keep = std::exp(-natsumcount / (loudnesstime * config.rate));
    natinpower = keep * natinpower + (1.0 - keep) * natinsum / natsumcount;
    natoutpower = keep * natoutpower + (1.0 - keep) * natoutsum / natsumcount;
    natlevel = nattarget;
    nattarget = loudnessgain();
    natlevelstep = (nattarget - natlevel) / config.dethop;
    natinsum = natoutsum = 0.0;
    natsumcount = 0;
}

void pnaturalvoice::levelfromgrains(double s)
{
    // A note after silence has no earlier level to start from, and comes in
    // too fast to be measured on the way: its level is measured at once
    // over the grains laid so far, all of them whole up to s.
    double in = 0.0, out = 0.0;
    const int from = natemit, to = int(s);
    for (int u = from; u < to; ++u) {
        in += natin[u] * natin[u];
        out += natacc[u] * natacc[u];
    }
    if (to <= from || out <= quiet * (to - from))
        return;
    natinpower = in / (to - from);
    natoutpower = out / (to - from);
    natlevel = nattarget = loudnessgain();
    natlevelstep = 0.0;
}

double pnaturalvoice::loudnessgain() const
{
    return std::clamp(std::sqrt((natinpower + quiet) / (natoutpower + quiet)), 0.25, 4.0);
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
        ratio = rule.ratio(detector.cls, detector.clearfreq(), ratio);

    natdetection d;
    d.at = natfill - 0.5 * detector.window;
    d.ratio = ratio;
    const double period = detector.freq > 0.0 ? config.rate / detector.freq : 0.0;
    // Estimates without a clear period, where the note's period no longer
    // holds either, are noise, breath or a consonant.
    if (detector.clear && period >= natminperiod && period <= config.maxperiod) {
        d.period = held(period);
    } else if (const int lag = heldlag(); lag > 0) {
        if (const double at = detector.mismatch(lag); at < roughhold)
            d.period = refined(lag, at);
    }
    // A sound after silence whose window, all of it by now, holds no period
    // has none: breath or a consonant.
    if (detector.window < config.yinwin + config.lagcount)
        natunvoicednote = false;
    else if (d.period == 0.0 && !natvoiced)
        natunvoicednote = true;
    // The note is forgotten once the voice would hand over to the input.
    if (d.period > 0.0) {
        natheld = d.period;
        natheldmisses = 0;
    } else if (++natheldmisses >= unvoicedrun) {
        natheld = 0.0;
    }
    // A note after silence starts where its first estimate places it: the
    // synthesis, which steps through silence a period at a time, steps back
    // to it, so that the note's grains reach back to the output.
    if (d.period > 0.0 && !natvoiced && natwaiting)
        natsynth = std::min(natsynth, std::max(d.at, double(natemit + 1)));
    if (natpendingcount == natqueue) {
        std::copy(natpending + 1, natpending + natqueue, natpending);
        --natpendingcount;
    }
    natpending[natpendingcount++] = d;
}

double pnaturalvoice::held(double period) const
{
    // An estimate an octave above the note held so far, while the waveform
    // still repeats at the held period far better than at the new one, is the
    // fading fundamental of a plucked string or a low voice, not a new note:
    // the held period goes on, refined to where the waveform repeats now. A
    // note that truly leaps an octave repeats as well at both lags.
    const int lag = heldlag();
    if (lag == 0 || std::fabs(2.0 * period / natheld - 1.0) > newnote)
        return period;
    const double at = detector.mismatch(lag);
    const double octave = detector.mismatch(int(std::lround(period)));
    if (!(octave > octavefloor && at < octavehold * octave))
        return period;
    return refined(lag, at);
}

int pnaturalvoice::heldlag() const
{
    // The held period as a lag the detector's window can compare either side
    // of and the grains can reach; 0 when there is none.
    const int lag = int(std::lround(natheld));
    return lag >= natminperiod && lag + 1 < config.lagcount && lag < config.maxperiod ? lag : 0;
}

double pnaturalvoice::refined(int lag, double at) const
{
    // Where the waveform repeats best near lag (whose mismatch is at), to a
    // fraction of a sample.
    const double before = detector.mismatch(lag - 1), after = detector.mismatch(lag + 1);
    const double curve = before - 2.0 * at + after;
    return curve > 0.0 ? lag + kernels::vertex(before, after, curve) : natheld;
}

double pnaturalvoice::peak(double from, double to) const
{
    // The waveform's highest point, three samples summed so that one spike
    // does not decide: always the same side of the wave, which a waveform
    // near a sine has once a period where its square has two.
    const double *x = natin.get();
    const int lo = std::max(1, int(std::ceil(from))), hi = std::min(natfill - 2, int(std::floor(to)));
    double best = -HUGE_VAL;
    int at = lo;
    for (int i = lo; i <= hi; ++i) {
        const double e = x[i - 1] + x[i] + x[i + 1];
        if (e > best) {
            best = e;
            at = i;
        }
    }
    return at;
}

double pnaturalvoice::follow(double mark, double period) const
{
    // The next mark where the waveform a period on looks most like the
    // waveform at this one: a quarter period either side compared at lags
    // within two percent of the period. Marks then keep the waveform's
    // own phase, so no grain is laid out of step with the one before.
    const double *x = natin.get();
    const int from = int(std::lround(mark)), half = std::max(2, int(0.25 * period));
    const int nominal = int(std::lround(mark + period)) - from;
    const int reach = followreach(period);
    double *c = natcorr.get();
    const int lo = nominal - reach - 1, hi = nominal + reach + 1;
    for (int lag = lo; lag <= hi; ++lag)
        c[lag - lo] = kernels::dot(x + from - half, x + from - half + lag, 2 * half + 1);
    int best = nominal;
    for (int lag = nominal - reach; lag <= nominal + reach; ++lag)
        if (c[lag - lo] > c[best - lo])
            best = lag;
    const double before = c[best - lo - 1], at = c[best - lo], after = c[best - lo + 1];
    const double curve = before - 2.0 * at + after;
    return mark + best + (curve < 0.0 ? kernels::vertex(before, after, curve) : 0.0);
}

void pnaturalvoice::synthesis(int end)
{
    // Each grain is laid while its widest reach is still ahead of the output,
    // so none falls partly on samples already out: however the stream is
    // cut into pieces, every grain is heard whole.
    while (natsynth - natmaxperiod < end) {
        const double s = natsynth;
        const bool wasvoiced = natvoiced;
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
            natlag = period;
            natanchor = false;
        }
        // The latest mark at or before the grain's place: shifting up uses a
        // mark several times, shifting down passes some by. Without a pitch
        // there is no phase to keep: noise and breath take marks a period
        // apart.
        while (natmark + period <= s) {
            const double next = natvoiced ? std::min(follow(natmark, period), s) : natmark + period;
            natlag = next - natmark;
            natmark = next;
        }
        // Grains laid one period over the ratio apart, at a level that keeps
        // the loudness whatever the ratio and the half-width (the output's
        // level then follows the input's, below). The period is the one the
        // marks measured, the waveform's own: the voice's pitch then follows
        // the pitch sung, not the estimate's rounding. Shifting up they reach
        // one output period either side, not a whole input period: wider
        // ones overlap in antiphase and cancel the partial a pure tone gives
        // (all of it an octave up).
        double half = std::min({period, double(natmaxperiod), period / natratio});
        // A grain resampled to move its formants up reads the input faster:
        // it stays within one input period (more would carry the input's
        // own pitch into it) and within the half-width the delay holds.
        if (formant > 1.0)
            half = std::min(half, std::min(period, double(natmaxperiod)) / formant);
        // Without a pitch the input is heard alone: no grains.
        const double gain = std::sqrt(period / (natratio * half));
        if (natvoiced && !wasvoiced)
            startnote(s, half, gain);
        if (natvoiced)
            grain(s, natmark, half, gain);
        if (natvoiced && !wasvoiced && natwaiting)
            levelfromgrains(s);
        natsynth += natlag / natratio;
    }
}

void pnaturalvoice::startnote(double s, double half, double gain)
{
    // The grains are laid back from the one at s, each on the first mark at
    // or after it, marks a period apart back from its own: the new note's
    // period and its sound, where marks before would read what came before
    // the note. The loudness is measured afresh from the next sample out,
    // the first the grains reach.
    natinpower = natoutpower = 0.0;
    natinsum = natoutsum = 0.0;
    natsumcount = 0;
    const double step = natlag / natratio;
    double mark = natmark;
    for (double t = s - step; t + half > natemit; t -= step) {
        while (mark - natlag >= t)
            mark -= natlag;
        grain(t, mark, half, gain);
    }
}

void pnaturalvoice::grain(double s, double a, double half, double gain)
{
    // Output sample u takes input a + (u - s), by four-point interpolation
    // with the same weights all through the grain; with the formants moved,
    // input a + (u - s) * formant, the window staying in the output's time.
    const int first = std::max(int(std::ceil(s - half)), natemit), last = int(std::floor(s + half));
    const double shift = a - s;
    const int whole = int(std::floor(shift));
    const double f = shift - whole;
    const kernels::cubicweights weights(f);
    const double step = pi / half;
    // The phasor's turn per sample, the same for every grain of a note.
    if (step != natturn) {
        natturn = step;
        natturncos = std::cos(step);
        natturnsin = std::sin(step);
    }
    double *acc = natacc.get();
    // One loop for either reading, its values in locals: through the
    // members, every store to acc could change them. The window 0.5 + 0.5
    // cos by a rotating phasor.
    auto lay = [&, dc = natturncos, ds = natturnsin](auto input) {
        double c = std::cos((first - s) * step), sn = std::sin((first - s) * step);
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
