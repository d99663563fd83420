// SPDX-License-Identifier: AGPL-3.0-or-later
// The Exact and Natural voices beside the Classic one.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "enginerig.h"

namespace {

// The interval a fixed setting and a detune ask for, as the user reads them.
double intervalratio(int semitones, double detune) { return std::pow(2.0, (semitones + detune) / 12.0); }

struct tonecase {
    int voice, semitones;
    double detune, input, rate;
    int partials = 8;
    double seconds = 1.0, from = 0.25;  // the steady part measured runs to the end
};

// How far the voice lands from the interval, in cents, for a harmonic tone
// shifted by a fixed interval: an estimator of the test's own, looking near
// the expected pitch only.
double centsoff(const tonecase &c)
{
    rig e;
    e.fixed(c.semitones).withvoice(c.voice);
    e.fx.rule().detune = c.detune;
    e.start(c.rate);
    const wave out = e.run(harmonictone(c.input, c.rate, samples(c.seconds, c.rate), 0.5, c.partials));
    const double expected = c.input * intervalratio(c.semitones, c.detune);
    const int from = samples(c.from, c.rate);
    return cents(peakfrequency(out.data() + from, int(out.size()) - from, c.rate, 0.8 * expected, 1.25 * expected),
                 expected);
}

std::string casename(const tonecase &c)
{
    return std::to_string(int(c.rate)) + "/" + std::to_string(int(c.input)) + "Hz/" + std::to_string(c.semitones) +
           "st" + std::to_string(c.detune);
}

struct interval {
    int semitones;
    double detune;
};

// The voice lands on each interval, within a cent, on tones at 110, 220 and
// 440 Hz at three rates.
void expectlandsonintervals(int32_t voice, std::initializer_list<interval> rows)
{
    for (double rate : {44100.0, 48000.0, 96000.0}) {
        for (double input : {110.0, 220.0, 440.0}) {
            for (const interval &r : rows) {
                const tonecase c{voice, r.semitones, r.detune, input, rate};
                EXPECT_NEAR(centsoff(c), 0.0, 1.0) << casename(c);
            }
        }
    }
}

}  // namespace

TEST(ExactVoice, LandsOnTheIntervalAtEveryRate)
{
    expectlandsonintervals(pfxvoice_exact, {
        {-12, 0}, {-11, 0}, {-10, 0}, {-9, 0}, {-8, 0}, {-7, 0}, {-6, 0},   {-5, 0},     {-4, 0},
        {-3, 0},  {-2, 0},  {-1, 0},  {0, 0},  {1, 0},  {2, 0},  {3, 0},    {4, 0},      {5, 0},
        {6, 0},   {7, 0},   {8, 0},   {9, 0},  {10, 0}, {11, 0}, {12, 0},   {0, 0.37},   {7, -0.5},
        {-12, 1}, {12, -1}, {3, 0.05},
    });
}

TEST(ExactVoice, KeepsPaceWithTheInputOverALongRun)
{
    // Two minutes in odd blocks: every block after the start gets its whole
    // voice (a shortage would show as a run of exact zeros), and the samples
    // in flight stay bounded, so the output neither runs ahead nor lags.
    for (int semitones : {-12, -5, 3, 7, 12}) {
        SCOPED_TRACE(semitones);
        rig e;
        e.fixed(semitones).withvoice(pfxvoice_exact).start();
        const wave in = harmonictone(196.0, cd, samples(1.0));
        wave out(in.size());
        int inflightmin = 1 << 30, inflightmax = 0;
        long zeros = 0;
        const int block = 317;
        for (long at = 0, second = 0; second < 120; ++second) {
            for (size_t i = 0; i < in.size(); i += block, at += block) {
                const int n = int(std::min<size_t>(block, in.size() - i));
                e.fx.push(in.data() + i, out.data() + i, n);
                if (at > samples(0.05))
                    for (int k = 0; k < n; ++k)
                        zeros += out[i + k] == 0.0;
                inflightmin = std::min(inflightmin, e.grain().infill + e.grain().outfill);
                inflightmax = std::max(inflightmax, e.grain().infill + e.grain().outfill);
            }
        }
        EXPECT_EQ(zeros, 0);
        EXPECT_LT(inflightmax - inflightmin, e.grain().insize);
        EXPECT_GE(e.grain().readpos, 0.0);
        EXPECT_LT(e.grain().readpos, e.grain().readstep);
    }
}

namespace {

const std::vector<std::pair<double, double>> vowela = {{730, 90}, {1090, 110}, {2440, 170}};

// The envelope peak nearest to freq.
double nearestpeak(const std::vector<double> &peaks, double freq)
{
    double best = 0.0;
    for (double p : peaks)
        if (best == 0.0 || std::fabs(p - freq) < std::fabs(best - freq))
            best = p;
    return best;
}

}  // namespace

TEST(NaturalVoice, LandsOnTheInterval)
{
    expectlandsonintervals(pfxvoice_natural, {{-12, 0}, {-7, 0}, {-5, 0}, {-1, 0}, {0, 0}, {3, 0}, {4, 0}, {7, 0},
                                              {9, 0}, {12, 0}, {5, 0.3}, {-3, -0.8}});
}

TEST(NaturalVoice, ShiftsBassNotesBelowTheWidestGrain)
{
    // Periods longer than the widest grain half-width (below 70 Hz) are
    // still shifted, with grains narrower than two periods; the detector's
    // window, shorter than such a period, leaves them a few cents loose.
    for (double rate : {44100.0, 48000.0}) {
        for (double input : {58.0, 65.0}) {
            for (int semitones : {-12, 7, 12}) {
                const tonecase c{pfxvoice_natural, semitones, 0.0, input, rate, 12, 1.5, 0.4};
                EXPECT_NEAR(centsoff(c), 0.0, 10.0) << casename(c);
            }
        }
    }
}

TEST(NaturalVoice, ShiftsTheHighestNotesAsTheExactVoiceDoes)
{
    // A flute's A6 and a whistle's top, each interval as the exact voice
    // lands it.
    for (double rate : {44100.0, 48000.0, 96000.0}) {
        for (double input : {1760.0, 2500.0}) {
            for (int semitones : {-12, -5, 4, 7}) {
                const tonecase c{pfxvoice_natural, semitones, 0.0, input, rate, 3};
                EXPECT_NEAR(centsoff(c), 0.0, 2.0) << casename(c);
            }
        }
    }
}

TEST(NaturalVoice, KeepsTheFormantsOfASungVowel)
{
    // The same vowel sung lower and higher keeps its resonances; the classic
    // voice moves them with the pitch, which the same measure must see.
    const wave in = vowel(130.0, cd, samples(1.6), vowela);
    const std::vector<double> before = envelopepeaks(in, samples(0.5), samples(1.0), cd);
    for (int semitones : {-12, -5, 7, 12}) {
        SCOPED_TRACE(semitones);
        rig e;
        e.fixed(semitones).withvoice(pfxvoice_natural).start();
        const wave out = e.run(in);
        const std::vector<double> after = envelopepeaks(out, samples(0.5), samples(1.0), cd);
        for (const auto &formant : vowela) {
            const double was = nearestpeak(before, formant.first);
            EXPECT_NEAR(nearestpeak(after, was) / was, 1.0, 0.05) << formant.first;
        }
        const double expected = 130.0 * intervalratio(semitones, 0.0);
        EXPECT_NEAR(cents(peakfrequency(out.data() + samples(0.5), samples(1.0), cd, 0.8 * expected,
                                        1.25 * expected),
                          expected),
                    0.0, 1.0);
    }
    rig classic;
    classic.fixed(7).start();
    const std::vector<double> moved = envelopepeaks(classic.run(in), samples(0.5), samples(1.0), cd);
    EXPECT_GT(nearestpeak(moved, 1090.0 * 1.5), 1.3 * nearestpeak(before, 1090.0));
}

TEST(NaturalVoice, MovesTheFormantsByTheSetting)
{
    // The envelope moves by the setting and the pitch stays on the interval,
    // whether the voice shifts up, down or not at all: the output's envelope
    // peaks are those of the same vowel sung at the output's pitch with its
    // resonances moved, as the same measure sees them. A low voice, so that
    // even the first resonance spans enough partials to be placed.
    const std::vector<std::pair<double, double>> open = {{600, 90}, {1700, 110}, {2700, 170}};
    const wave in = vowel(100.0, cd, samples(1.6), open);
    for (int semitones : {0, 7, -5}) {
        for (double formant : {3.0, -4.0}) {
            SCOPED_TRACE(std::to_string(semitones) + " st, formant " + std::to_string(formant));
            rig e;
            e.fixed(semitones).withvoice(pfxvoice_natural);
            e.fx.slots[0].formant = formant;
            e.start();
            const wave out = e.run(in);
            const double pitch = 100.0 * intervalratio(semitones, 0.0);
            std::vector<std::pair<double, double>> moved = open;
            for (auto &resonance : moved)
                resonance.first *= std::exp2(formant / 12.0);
            const std::vector<double> expected =
                envelopepeaks(vowel(pitch, cd, samples(1.6), moved), samples(0.5), samples(1.0), cd);
            const std::vector<double> after = envelopepeaks(out, samples(0.5), samples(1.0), cd);
            ASSERT_EQ(expected.size(), open.size());
            for (double peak : expected)
                EXPECT_NEAR(12.0 * std::log2(nearestpeak(after, peak) / peak), 0.0, 0.5) << peak;
            EXPECT_NEAR(cents(peakfrequency(out.data() + samples(0.5), samples(1.0), cd, 0.8 * pitch, 1.25 * pitch),
                              pitch),
                        0.0, 1.0);
        }
    }
}

TEST(NaturalVoice, AFormantOfZeroLeavesTheVoiceAsItWas)
{
    // Voice 1 at 0.0 beside voices whose formants move (mixed at no level):
    // sample for sample the voice alone, which never had the setting.
    const wave in = join(vowel(130.0, cd, samples(0.8), vowela), harmonictone(220.0, cd, samples(0.6)));
    for (int semitones : {0, 7, -5}) {
        SCOPED_TRACE(semitones);
        rig alone, beside;
        alone.fixed(semitones).withvoice(pfxvoice_natural).start();
        beside.fixed(semitones).withvoice(pfxvoice_natural);
        const double formants[] = {0.0, 3.0, -4.0, 12.0};
        for (int k = 1; k < maxvoices; ++k) {
            pvoiceslot &s = beside.fx.slots[k];
            s.rule.mode = pfxmode_fixed;
            s.rule.semitones = semitones;
            s.on = true;
            s.level = 0.0;
            s.formant = formants[k];
        }
        beside.start();
        EXPECT_EQ(beside.run(in), alone.run(in));
    }
}

TEST(NaturalVoice, NoiseStaysNoise)
{
    // No pitch is found in white noise, so inside a phrase it comes out as
    // it went in: the same flat spectrum, band by band, with no peak of its
    // own.
    const wave in = join(harmonictone(220.0, cd, samples(0.2)), noise(samples(3.0), 0.3, 5));
    rig e;
    e.fixed(7).withvoice(pfxvoice_natural).start();
    const wave out = e.run(in);
    auto bands = [](const wave &x, int from) {
        const int n = 1 << 16;
        std::vector<std::complex<double>> bins(x.begin() + from, x.begin() + from + n);
        fft(bins);
        std::vector<double> power(32, 0.0);
        for (int b = 1; b < n / 2; ++b)
            power[size_t(b * 64 / n)] += std::norm(bins[size_t(b)]);
        return power;
    };
    const std::vector<double> pin = bands(in, samples(1.0)), pout = bands(out, samples(1.0));
    for (size_t b = 0; b < pin.size(); ++b)
        EXPECT_NEAR(10.0 * std::log10(pout[b] / pin[b]), 0.0, 1.0) << "band " << b;
    EXPECT_EQ(e.natural().natgain, 0.0);
}

TEST(Voices, EveryModeLandsOnItsInterval)
{
    // keynote counts from C, the pitch class from A.
    const struct {
        const char *what;
        int mode, row, keyshift, semitones;
        double keynote, input, semitonesup;
    } rows[] = {
        {"3rd in C on A: +3", pfxmode_harmony, 1, 12, 0, 0, 220.0, 3},
        {"3rd in C on C: +4", pfxmode_harmony, 1, 12, 0, 0, 261.63, 4},
        {"5th in C on B: +6", pfxmode_harmony, 3, 12, 0, 0, 246.94, 6},
        {"modu: G held, +2", pfxmode_keymodu, -1, 12, 2, 7, 220.0, 9},
        {"force: A to the E held", pfxmode_keyforce, -1, 12, 0, 4, 220.0, 7},
        {"force: A to the F held, bent down", pfxmode_keyforce, -1, 12, 0, 5 - 0.5, 220.0, 7.5},
    };
    for (int voice : {pfxvoice_exact, pfxvoice_natural}) {
        for (const auto &r : rows) {
            SCOPED_TRACE(std::string(r.what) + (voice == pfxvoice_exact ? " exact" : " natural"));
            rig e;
            e.setting(r.mode, r.semitones, r.row, r.keyshift, r.keynote).withvoice(voice).start();
            const wave out = e.run(harmonictone(r.input, cd, samples(1.3), 0.5, 12));
            const double expected = r.input * std::pow(2.0, r.semitonesup / 12.0);
            const double found =
                peakfrequency(out.data() + samples(0.3), samples(1.0), cd, 0.8 * expected, 1.25 * expected);
            // The input's own notes are a few hundredths of a semitone off the
            // table's: the interval is what must be exact.
            EXPECT_NEAR(cents(found, expected), 0.0, 1.0);
        }
    }
}

TEST(NaturalVoice, HoldsTheVoiceThroughNoteChangesAndOnsets)
{
    // Plucked notes one after the other: each note change and each onset
    // the detector marks in a decay must leave the voice shifted, never let
    // the unshifted input through, with the transient fix on or off.
    const double notes[] = {220.0, 261.63, 329.63, 196.0};
    wave in;
    for (double f : notes) {
        wave x = harmonictone(f, cd, samples(0.8), 0.6, 10);
        for (size_t i = 0; i < x.size(); ++i)
            x[i] *= std::exp(-2.5 * double(i) / cd);
        in = join(in, x);
    }
    for (bool fix : {true, false}) {
        SCOPED_TRACE(fix);
        rig e;
        e.fixed(7).withvoice(pfxvoice_natural).start();
        e.fx.settransientfix(fix);
        wave out(in.size());
        double least = 1.0;
        for (size_t at = 0; at < in.size(); at += 256) {
            const int n = int(std::min<size_t>(256, in.size() - at));
            e.fx.push(in.data() + at, out.data() + at, n);
            if (at > size_t(samples(0.15)))
                least = std::min(least, e.natural().natgain);
        }
        EXPECT_EQ(least, 1.0);
        for (size_t k = 0; k < std::size(notes); ++k) {
            const int from = int(k) * samples(0.8) + samples(0.2) + e.natural().natdelay;
            const double expected = notes[k] * intervalratio(7, 0.0);
            EXPECT_NEAR(cents(peakfrequency(out.data() + from, samples(0.5), cd, 0.8 * expected, 1.25 * expected),
                              expected),
                        0.0, 3.0)
                << notes[k];
        }
    }
}

TEST(NaturalVoice, TellsAFadingFundamentalFromAnOctaveLeap)
{
    // A plucked string's fundamental fades under its second partial until
    // the detector hears the octave: the voice must stay on the note. A note
    // that leaps an octave must be followed. Over the last half second the
    // voice has its partial at the note moved by the interval (none when its
    // grains follow the octave), and none an octave below that (as when they
    // keep a period twice the note's).
    const int n = samples(1.2);
    wave fading(n);
    for (int i = 0; i < n; ++i) {
        const double t = double(i) / cd, w = 2.0 * pi * 110.0 * t;
        fading[i] = 0.3 * (std::max(0.15, 1.0 - 2.0 * t) * std::sin(w) + std::sin(2.0 * w) + 0.5 * std::sin(4.0 * w));
    }
    const wave leap = join(harmonictone(220.0, cd, samples(0.6)), harmonictone(440.0, cd, samples(0.6)));
    const struct {
        const char *what;
        const wave &in;
        double note;  // the input's last note
    } rows[] = {{"fading", fading, 110.0}, {"leap", leap, 440.0}};
    for (const auto &r : rows) {
        SCOPED_TRACE(r.what);
        rig e;
        e.fixed(7).withvoice(pfxvoice_natural).start();
        const wave out = e.run(r.in);
        const int length = samples(0.5);
        const wave wet = hann(out.data() + n - length, length);
        const double note = r.note * intervalratio(7, 0.0);
        EXPECT_GT(dtft(wet, note, cd) / dtft(wet, 2.0 * note, cd), 0.05);
        EXPECT_LT(dtft(wet, 0.5 * note, cd) / dtft(wet, note, cd), 0.05);
    }
}

TEST(NaturalVoice, HoldsANoteThroughARoughStretch)
{
    // Three singers a few cents apart with breath in the sound: the beating
    // leaves the detector without a clear period now and then, but the note
    // still repeats, so the voice must stay shifted, on the interval.
    const int n = samples(1.5);
    wave choir = noise(n, 0.08);
    for (double cents : {-14.0, 0.0, 11.0}) {
        const wave singer = harmonictone(196.0 * std::pow(2.0, cents / 1200.0), cd, n, 0.2, 10);
        for (int i = 0; i < n; ++i)
            choir[i] += singer[i];
    }
    rig e;
    e.fixed(4).withvoice(pfxvoice_natural).start();
    wave out(n);
    double least = 1.0;
    for (int at = 0; at < n; at += 256) {
        e.fx.push(choir.data() + at, out.data() + at, std::min(256, n - at));
        if (at > samples(0.15))
            least = std::min(least, e.natural().natgain);
    }
    EXPECT_EQ(least, 1.0);
    const double expected = 196.0 * intervalratio(4, 0.0);
    EXPECT_NEAR(cents(peakfrequency(out.data() + samples(0.3), samples(1.0), cd, 0.9 * expected, 1.1 * expected),
                      expected),
                0.0, 20.0);  // the singers' spread
}

TEST(NaturalVoice, ANoteAfterNoiseFadesInWithoutAGapOrABurst)
{
    // No grains are laid without a pitch, so a note's first grains must
    // reach back over the output that already fades to the voice, and its
    // level must not start from the noise's: every 5 ms from the note's
    // arrival on (20 ms of it, two periods of the lowest voice) stays within
    // a few dB of the note's steady level.
    const int lead = samples(0.5);
    const wave in = join(noise(lead, 0.05, 3), harmonictone(220.0, cd, samples(0.8)));
    for (int semitones : {-12, -5, 7}) {
        SCOPED_TRACE(semitones);
        rig e;
        e.fixed(semitones).withvoice(pfxvoice_natural).start();
        const wave out = e.run(in);
        const int arrival = lead + e.natural().natdelay, frame = samples(0.02);
        const double steady = rms(out.data() + arrival + samples(0.4), samples(0.3));
        for (int at = arrival; at < arrival + samples(0.3); at += samples(0.005)) {
            const double db = 20.0 * std::log10(rms(out.data() + at, frame) / steady);
            EXPECT_GT(db, -6.0) << at - arrival;
            EXPECT_LT(db, 3.0) << at - arrival;
        }
    }
}

TEST(NaturalVoice, LatencyStaysWithinAFrameOfSpeech)
{
    for (double rate : {44100.0, 48000.0, 96000.0, 8000.0}) {
        rig e;
        e.withvoice(pfxvoice_natural).fixed(0).start(rate);
        EXPECT_LE(e.natural().natdelay, 0.03 * rate) << rate;
    }
}

TEST(Voices, RestartAtTheSameRateClearsWithoutReallocating)
{
    // What a re-initialisation on the audio thread does at an unchanged
    // rate: the same samples as re-initialising into new buffers did, from
    // the buffers already there.
    const wave first = harmonictone(330.0, cd, samples(0.5));
    const wave in = join(silence(samples(0.1)), harmonictone(196.0, cd, samples(0.6)));
    for (int voice : {pfxvoice_classic, pfxvoice_exact, pfxvoice_natural}) {
        SCOPED_TRACE(voice);
        rig reallocated, cleared;
        for (rig *e : {&reallocated, &cleared}) {
            e->fixed(-5).withvoice(voice).start();
            e->run(first);
        }
        const double *grains = cleared.grain().grainbuf.get(), *natural = cleared.natural().natin.get();
        reallocated.fx.sizedfor = 0.0;  // as if the rate had changed
        reallocated.fixed(7).start();
        cleared.fixed(7).start();
        EXPECT_EQ(cleared.run(in), reallocated.run(in));
        EXPECT_EQ(cleared.grain().grainbuf.get(), grains);
        EXPECT_EQ(cleared.natural().natin.get(), natural);
    }
}

namespace {

// What a host may do to the stream: one size always, or sizes that change
// from one call to the next, repeating.
const std::vector<std::vector<int>> blockpatterns = {
    {1}, {64}, {100}, {512}, {4096}, {1, 37, 512, 3, 4096, 100},
};

// x through one channel in calls cut by pattern; the rule changes (if the
// row asks) between two calls at samples the test places off every grid.
struct blockrun {
    int voice;
    bool stereo, further, changes;
    double humanize = 0.0;
    int32_t range = prange_full;

    static constexpr int fullchange = 26000, detunechange = 40001;

    wave run(const wave &x, const std::vector<int> &pattern, wave &right) const
    {
        rig e;
        e.harmony(1, 12).withvoice(voice);
        if (further) {
            // One fixed interval and one that follows the detector by its
            // estimates, panned apart.
            pvoiceslot &fixed = e.fx.slots[1], &follows = e.fx.slots[2];
            fixed.rule.semitones = -5;
            follows.rule.mode = pfxmode_harmony;
            follows.rule.harmonyrow = 3;
            follows.rule.keyshift = 12;
            fixed.on = follows.on = true;
            fixed.pan = -0.5;
            follows.pan = 0.7;
            // Formants moved either way (the natural voice alone reads them).
            fixed.formant = -3.0;
            follows.formant = 2.5;
        }
        e.fx.range = range;
        e.start();
        for (pvoiceslot &slot : e.fx.slots)
            slot.human.setamount(humanize);
        wave left(x.size());
        right.assign(x.size(), 0.0);
        size_t at = 0, p = 0;
        while (at < x.size()) {
            size_t n = std::min<size_t>(pattern[p++ % pattern.size()], x.size() - at);
            for (size_t cut : {size_t(fullchange), size_t(detunechange)})
                if (changes && at < cut && at + n > cut)
                    n = cut - at;
            if (changes && at == fullchange) {
                e.fixed(3);
                e.fx.prepharmony(false);
            } else if (changes && at == detunechange) {
                e.fx.rule().detune = 0.3;
                e.fx.prepharmony(true);
            }
            if (stereo)
                e.fx.push(x.data() + at, left.data() + at, right.data() + at, int(n));
            else
                e.fx.push(x.data() + at, left.data() + at, int(n));
            at += n;
        }
        return left;
    }
};

double largestdifference(const wave &a, const wave &b)
{
    double worst = 0.0;
    for (size_t i = 0; i < a.size(); ++i)
        worst = std::max(worst, std::fabs(a[i] - b[i]));
    return worst;
}

}  // namespace

TEST(Voices, ExactAndNaturalGiveTheSameSamplesWhateverTheBlocks)
{
    // Notes, an onset after silence, noise: every sample as in blocks of
    // 512, with settings changed between two calls at a sample of the
    // test's choosing.
    const wave x = join(join(join(silence(samples(0.05)), harmonictone(220.0, cd, samples(0.45), 0.5, 10)),
                             onsetaftersilence(samples(0.03), harmonictone(330.0, cd, samples(0.3)))),
                        join(noise(samples(0.1), 0.2, 11), harmonictone(147.0, cd, samples(0.3))));
    const struct {
        const char *what;
        bool stereo, further, changes;
        double humanize = 0.0;
        int32_t range = prange_full;
    } rows[] = {
        {"voice 1", false, false, false},
        {"three voices placed across two sides", true, true, false},
        {"voice 1 changed mid-stream", false, false, true},
        {"three voices changed mid-stream", true, true, true},
        {"three voices humanized, changed mid-stream", true, true, true, 1.0},
        {"three voices in the Mid range, changed mid-stream", true, true, true, 0.0, prange_mid},
        {"three voices in the High range, changed mid-stream", true, true, true, 0.0, prange_high},
    };
    for (int voice : {pfxvoice_exact, pfxvoice_natural}) {
        for (const auto &r : rows) {
            const blockrun how{voice, r.stereo, r.further, r.changes, r.humanize, r.range};
            wave rightref, right;
            const wave ref = how.run(x, {512}, rightref);
            ASSERT_GT(rms(ref.data() + samples(0.1), samples(0.3)), 0.05);
            for (const std::vector<int> &pattern : blockpatterns) {
                SCOPED_TRACE(std::string(r.what) + (voice == pfxvoice_exact ? ", exact, " : ", natural, ") +
                             std::to_string(pattern.front()) + (pattern.size() > 1 ? " ..." : ""));
                const wave left = how.run(x, pattern, right);
                EXPECT_LE(largestdifference(left, ref), 1e-6);
                EXPECT_LE(largestdifference(right, rightref), 1e-6);
            }
        }
    }
}

// After silence the voice starts from its own silence: no unshifted input
// before its grains (the dry signal is Blend's). Noise after silence has no
// pitch: it passes, as it does after a note, once its window has told.
TEST(NaturalVoice, ANoteAfterSilenceStartsFromSilence)
{
    const int lead = samples(0.3);
    const wave note = onsetaftersilence(lead, harmonictone(330.0, cd, samples(0.5), 0.4, 4));
    for (int32_t range : {prange_full, prange_mid, prange_high}) {
        SCOPED_TRACE(range);
        rig e;
        e.fixed(7).withvoice(pfxvoice_natural);
        e.fx.range = range;
        e.start();
        const wave out = e.run(note, 512);
        // The note's first 15 ms as the voice gives them, from just before
        // it sounds: in the shorter ranges the first period estimate comes a
        // little after the delay.
        const int from = onset(out) - samples(0.002), n = samples(0.015);
        const wave w = hann(out.data() + from, n);
        EXPECT_LT(dtft(w, 330.0, cd), 0.1 * dtft(w, 330.0 * std::exp2(7.0 / 12.0), cd));

        rig quiet;
        quiet.fixed(7).withvoice(pfxvoice_natural);
        quiet.fx.range = range;
        quiet.start();
        const wave in = onsetaftersilence(lead, noise(samples(0.5), 0.3, 9));
        const wave hiss = quiet.run(in, 512);
        const pengineconfig &c = quiet.fx.detector.config;
        const int latency = quiet.fx.latency(), told = lead + std::max(latency, c.yinwin + c.lagcount);
        EXPECT_EQ(rms(hiss.data(), lead + latency), 0.0);
        double worst = 0.0;
        for (int i = told; i < int(in.size()); ++i)
            worst = std::max(worst, std::fabs(hiss[size_t(i)] - in[size_t(i - latency)]));
        EXPECT_EQ(worst, 0.0);
    }
}

TEST(NaturalVoice, ANoteAfterSilenceSoundsWithinTheLatency)
{
    // While a note fills the detector's window its silent start must not
    // pass for a long, clear period: grains laid that far apart kept the
    // voice down until the window held the note throughout.
    for (int semitones : {-12, 4, 7}) {
        SCOPED_TRACE(semitones);
        rig e;
        e.fixed(semitones).withvoice(pfxvoice_natural).start();
        const int lead = samples(0.3);
        const wave out = e.run(onsetaftersilence(lead, harmonictone(220.0, cd, samples(1.0))));
        EXPECT_LE(onset(out) - lead, samples(0.035));
    }
}
