// SPDX-License-Identifier: AGPL-3.0-or-later
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <complex>
#include <random>
#include <string>
#include <vector>

#include "enginerig.h"

namespace {

// Gain of a cascade at hz, from its coefficients.
double gainat(const Dsp::Cascade &c, double hz, double rate)
{
    const std::complex<double> z1 = std::polar(1.0, -2.0 * pi * hz / rate);
    std::complex<double> h = 1.0;
    for (int i = 0; i < c.count; ++i) {
        const Dsp::Section &s = c.sections[i];
        h *= (s.b0 + s.b1 * z1 + s.b2 * z1 * z1) / (1.0 + s.a1 * z1 + s.a2 * z1 * z1);
    }
    return std::abs(h);
}

double db(double gain) { return 20.0 * std::log10(gain); }

std::vector<double> coefficients(const Dsp::Cascade &c)
{
    std::vector<double> v;
    for (int i = 0; i < c.count; ++i) {
        const Dsp::Section &s = c.sections[i];
        v.insert(v.end(), {s.a1, s.a2, s.b0, s.b1, s.b2});
    }
    return v;
}

bool allzero(const double *x, int n) { return std::all_of(x, x + n, [](double v) { return v == 0.0; }); }
bool nonezero(const double *x, int n) { return std::none_of(x, x + n, [](double v) { return v == 0.0; }); }

}  // namespace

// ---- setup and ratio

TEST(EngineSetup, SizesFollowTheRate)
{
    struct row {
        double rate;
        int copylen, fadelen, grainlen, maxperiod, yinwin, dethop, detwin, fifosize, detsize;
    };
    const row rows[] = {
        {44100, 154, 110, 264, 837, 460, 352, 1675, 2730, 6700},
        {48000, 168, 120, 288, 912, 501, 384, 1824, 2976, 7296},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.rate);
        rig e;
        e.fixed(0).start(r.rate);
        const pgrainvoice &fx = e.grain();
        const pdetector &det = e.detector();
        EXPECT_EQ(fx.config.copylen, r.copylen);
        EXPECT_EQ(fx.config.fadelen, r.fadelen);
        EXPECT_EQ(fx.config.grainlen, r.grainlen);
        EXPECT_EQ(fx.grainsize, r.grainlen + 1);
        EXPECT_EQ(fx.config.maxperiod, r.maxperiod);
        EXPECT_EQ(det.config.lagcount, r.maxperiod);
        EXPECT_EQ(det.difflen, r.maxperiod);
        EXPECT_EQ(det.config.yinwin, r.yinwin);
        EXPECT_EQ(det.config.dethop, r.dethop);
        EXPECT_EQ(det.config.detwin, r.detwin);
        EXPECT_EQ(fx.insize, r.fifosize);
        EXPECT_EQ(fx.outsize, r.fifosize);
        EXPECT_EQ(fx.marksize, r.fifosize);
        EXPECT_EQ(det.detsize, r.detsize);
        EXPECT_EQ(det.diffbuf[0], 1.0);
        EXPECT_EQ(fx.restart, -1);
        EXPECT_EQ(det.pitchfreq.load(), 0.0);
    }
}

TEST(EngineSetup, FixedIntervalGivesRatioHopNeededReadstep)
{
    struct row {
        int semitones;
        double detune, ratio;
        int hop, needed;
        double readstep;
    };
    const row rows[] = {
        {12, 0.0, 2.0, 132, 1101, 2.0},
        {-12, 0.0, 0.5, 528, 1365, 0.5},
        {0, 1.0, 1.05946309435929, 249, 1101, 264.0 / 249},
        {0, 0.0, 1.0, 264, 1101, 1.0},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.semitones);
        rig e;
        e.fx.rule().detune = r.detune;
        e.fixed(r.semitones).start();
        EXPECT_DOUBLE_EQ(e.grain().ratio, r.ratio);
        EXPECT_EQ(e.grain().hop, r.hop);
        EXPECT_EQ(e.grain().needed, r.needed);
        EXPECT_DOUBLE_EQ(e.grain().readstep, r.readstep);
    }
}

TEST(EngineSetup, LowPassCutoffFollowsTheRatio)
{
    // The elliptic filter's passband edge sits at the cutoff, where the gain
    // is the bottom of the 0.4 dB ripple; 5 % above it is well into the fall.
    const struct {
        int semitones;
        double cutoff;
    } rows[] = {{12, 11025.0}, {-12, 10804.5}, {0, 21609.0}};
    for (const auto &r : rows) {
        SCOPED_TRACE(r.semitones);
        rig e;
        e.fixed(r.semitones).start();
        EXPECT_NEAR(db(gainat(e.grain().lowpass.cascade, r.cutoff, cd)), -0.4, 0.01);
        EXPECT_NEAR(db(gainat(e.grain().lowpass.cascade, 0.0, cd)), -0.4, 0.01);
        if (1.05 * r.cutoff < cd / 2)
            EXPECT_LT(db(gainat(e.grain().lowpass.cascade, 1.05 * r.cutoff, cd)), -3.0);
    }
}

TEST(EngineSetup, RatioRuleFollowsModeKeyAndPitchClass)
{
    struct row {
        const char *what;
        int mode, semitones;
        double keynote;
        int harmonyrow, keyshift, w;
        double ratio;
    };
    const row rows[] = {
        {"fixed 0", pfxmode_fixed, 0, 0, -1, 0, 0, 1.0},
        {"fixed +7", pfxmode_fixed, 7, 0, -1, 0, 0, 1.4983070768767},
        {"fixed -1", pfxmode_fixed, -1, 0, -1, 0, 0, 1.0 / 1.0594630943593},
        {"fixed +12", pfxmode_fixed, 12, 0, -1, 0, 0, 2.0},
        {"fixed -12", pfxmode_fixed, -12, 0, -1, 0, 0, 0.5},
        {"3rd in C, A", pfxmode_harmony, 0, 0, 1, 12, 0, 1.1892071150027},
        {"3rd in D, B", pfxmode_harmony, 0, 0, 1, 10, 2, 1.1892071150027},
        {"2nd in C, B is +3", pfxmode_harmony, 0, 0, 0, 12, 2, 1.1892071150027},
        {"4th in C, F is +4", pfxmode_harmony, 0, 0, 2, 12, 8, 1.2599210498949},
        {"4th in C, class out of range counts as A", pfxmode_harmony, 0, 0, 2, 12, -1, 1.33483985417},
        {"force: C held, A sung", pfxmode_keyforce, 0, 0, -1, 0, 0, std::pow(2.0, 3 / 12.0)},
        {"force: A held, C sung", pfxmode_keyforce, 0, 9, -1, 0, 3, std::pow(2.0, 9 / 12.0)},
        {"force: C held, B sung", pfxmode_keyforce, 0, 0, -1, 0, 2, std::pow(2.0, 1 / 12.0)},
        {"force: -8 wraps up", pfxmode_keyforce, 0, 0, -1, 0, 11, std::pow(2.0, 4 / 12.0)},
        {"force: 28 wraps to 16", pfxmode_keyforce, 12, 13, -1, 0, 0, std::pow(2.0, 16 / 12.0)},
        {"modu: 25 wraps to 13", pfxmode_keymodu, 12, 13, -1, 0, 5, std::pow(2.0, 13 / 12.0)},
        {"modu: 14 stays", pfxmode_keymodu, 12, 2, -1, 0, 0, std::pow(2.0, 14 / 12.0)},
        {"modu: -14 stays", pfxmode_keymodu, -12, -2, -1, 0, 0, std::pow(2.0, -14 / 12.0)},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        rig e;
        e.fixed(0).start();
        e.fx.rule().mode = r.mode;
        e.fx.rule().semitones = r.semitones;
        e.fx.rule().keynote = r.keynote;
        e.fx.rule().harmonyrow = r.harmonyrow;
        e.fx.rule().keyshift = r.keyshift;
        e.grain().setratio(r.w, 0.0);
        EXPECT_DOUBLE_EQ(e.grain().ratio, r.ratio);
    }
}

// The held-note voicings take the note sung itself: to the held note, its
// octave kept, or to a tone of the held chord counted in chord tones.
TEST(EngineSetup, HeldNotesAndChordTonesGiveTheirNote)
{
    constexpr int cmajor = 1 << 0 | 1 << 4 | 1 << 7;  // C, E, G
    struct row {
        const char *what;
        int mode, semitones;
        double held;
        double sung, target;  // MIDI notes
    };
    const row rows[] = {
        {"held E5 over A4", pfxmode_asheld, 0, 76, 69, 76},
        {"held C4 under A4 keeps its octave", pfxmode_asheld, 0, 60, 69, 60},
        {"held C4 with its interval +7", pfxmode_asheld, 7, 60, 69, 67},
        {"held E5 over an A4 sung sharp", pfxmode_asheld, 0, 76, 69.3, 76},
        {"held E5 with the wheel up half a tone", pfxmode_asheld, 0, 76.5, 69, 76.5},
        {"held 14 semitones up", pfxmode_asheld, 0, 83, 69, 83},
        {"held 14 semitones down", pfxmode_asheld, 0, 55, 69, 55},
        {"held two octaves up comes into reach", pfxmode_asheld, 0, 93, 69, 81},
        {"held three octaves down comes into reach", pfxmode_asheld, 0, 33, 69, 57},
        {"+1 over E4", pfxmode_chord, 1, 0, 64, 67},
        {"+1 over E4 sung 30 cents flat skips E", pfxmode_chord, 1, 0, 63.7, 67},
        {"+1 over E4 sung 60 cents flat takes E", pfxmode_chord, 1, 0, 63.4, 64},
        {"+2 over E4", pfxmode_chord, 2, 0, 64, 72},
        {"-1 over E4", pfxmode_chord, -1, 0, 64, 60},
        {"-2 over E4", pfxmode_chord, -2, 0, 64, 55},
        {"-1 over B3", pfxmode_chord, -1, 0, 59, 55},
        {"0 over F4: E is nearer", pfxmode_chord, 0, 0, 65, 64},
        {"0 halfway between E and G: the lower", pfxmode_chord, 0, 0, 65.5, 64},
        {"0 on a chord tone", pfxmode_chord, 0, 0, 67, 67},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        pharmony rule;
        rule.mode = r.mode;
        rule.semitones = r.semitones;
        rule.held = r.held;
        rule.chord = cmajor;
        const double freq = 440.0 * std::pow(2.0, (r.sung - 69.0) / 12.0);
        EXPECT_NEAR(12.0 * std::log2(rule.ratio(0, freq, 1.0)), r.target - r.sung, 1e-9);
    }
    // Without a clear note, or without a chord, the ratio stays as it was.
    pharmony held;
    held.mode = pfxmode_asheld;
    EXPECT_EQ(held.ratio(3, 0.0, 1.25), 1.25);
    pharmony chord;
    chord.mode = pfxmode_chord;
    EXPECT_EQ(chord.ratio(3, 440.0, 0.8), 0.8);
    // The modes before them take the class alone.
    pharmony fixed;
    fixed.semitones = 7;
    EXPECT_EQ(fixed.ratio(3, 440.0, 0.8), fixed.ratio(3));
}

TEST(EngineSetup, DetuneOnlyChangeKeepsStreamAndLowPass)
{
    rig e;
    e.fixed(0).start();
    e.run(harmonictone(220, cd, 3000));
    const int infill = e.grain().infill, outfill = e.grain().outfill;
    const std::vector<double> filter = coefficients(e.grain().lowpass.cascade);
    ASSERT_NE(e.grain().restart, -1);

    e.fx.rule().detune = 1.0;
    e.fx.prepharmony(true);
    EXPECT_DOUBLE_EQ(e.grain().ratio, 1.05946309435929);
    EXPECT_EQ(e.grain().hop, 249);
    EXPECT_EQ(e.grain().infill, infill);
    EXPECT_EQ(e.grain().outfill, outfill);
    EXPECT_NE(e.grain().restart, -1);
    EXPECT_EQ(coefficients(e.grain().lowpass.cascade), filter);

    // A full change does restart and redesign.
    e.fx.prepharmony(false);
    EXPECT_EQ(e.grain().infill, 0);
    EXPECT_EQ(e.grain().outfill, 0);
    EXPECT_EQ(e.grain().restart, -1);
    EXPECT_NE(coefficients(e.grain().lowpass.cascade), filter);
}

TEST(EngineSetup, DetuneRightAfterInitKeepsTheLowPass)
{
    rig e;
    e.fixed(12).start();
    e.fx.prepharmony(true);
    ASSERT_TRUE(e.grain().lowpass.designed());
    EXPECT_NEAR(db(gainat(e.grain().lowpass.cascade, 11025.0, cd)), -0.4, 0.01);

    const wave out = e.run(harmonictone(220, cd, samples(0.3)));
    EXPECT_TRUE(allfinite(out));
    EXPECT_GT(rms(out.data() + samples(0.1), samples(0.2)), 0.05);
}

TEST(EngineSetup, UnusableRateGivesSilence)
{
    const wave in = harmonictone(220, cd, 3000);
    for (double rate : {100.0, 1.0, 0.0, -44100.0, std::nan(""), HUGE_VAL, 1e300}) {
        SCOPED_TRACE(rate);
        rig e;
        e.fixed(0).start(cd);
        e.run(in);
        e.start(rate);
        e.fx.prepharmony(false);
        wave out(in.size(), 1.0);
        e.fx.push(in.data(), out.data(), int(in.size()));
        EXPECT_TRUE(allzero(out.data(), int(out.size())));
        EXPECT_EQ(e.detector().pitchfreq.load(), 0.0);

        // A usable rate brings the voice back.
        e.start(cd);
        out = e.run(in);
        EXPECT_GT(rms(out.data() + 2000, 1000), 0.05);
    }
}

TEST(EngineSetup, EveryAudioRateShiftsByGrainlenOverHop)
{
    for (double rate : {8000.0, 11025.0, 16000.0, 22050.0, 32000.0, 44100.0, 48000.0, 88200.0, 96000.0,
                        176400.0, 192000.0, 352800.0, 384000.0}) {
        SCOPED_TRACE(rate);
        rig e;
        e.fixed(5).start(rate);
        const wave out = e.run(harmonictone(220, rate, samples(0.45, rate)));
        ASSERT_TRUE(allfinite(out));
        const double expected = 220.0 * e.grain().config.grainlen / e.grain().hop;
        const double f = peakfrequency(out, samples(0.15, rate), samples(0.3, rate), rate);
        EXPECT_NEAR(cents(f, expected), 0.0, 3.0);
    }
}

// ---- detection

namespace {

struct detection {
    double freq;
    int w;
};

// Runs x through an engine in keyboard-force mode with C held, where the
// ratio gives away the pitch class: h = 3 - w, wrapped up by 12 below -7.
detection detect(const wave &x)
{
    rig e;
    e.keyboard(pfxmode_keyforce, 0, 0.0).start();
    e.run(x);
    const int h = int(std::lround(12.0 * std::log2(e.grain().ratio)));
    return {e.detector().pitchfreq.load(), ((3 - h) % 12 + 12) % 12};
}

}  // namespace

TEST(PitchDetect, SilenceGivesRateOverOneAndAHalf)
{
    const detection d = detect(silence(5000));
    EXPECT_DOUBLE_EQ(d.freq, 29400.0);
    EXPECT_EQ(d.w, 1);
}

TEST(PitchDetect, SteadyToneGivesFrequencyAndClass)
{
    const struct {
        const char *what;
        double freq;
        bool harmonic;
        int w;
    } rows[] = {
        {"A 440", 440.0, false, 0},
        {"A 440 harmonic", 440.0, true, 0},
        {"C 261.63", 261.63, false, 3},
        {"C 261.63 harmonic", 261.63, true, 3},
        {"0.6 semitone above A", 440.0 * std::pow(2.0, 0.6 / 12), false, 0},
        {"0.4 semitone below A", 440.0 * std::pow(2.0, -0.4 / 12), false, 11},
        {"G 98 harmonic", 98.0, true, 10},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.what);
        const int n = samples(0.5);
        const detection d = detect(r.harmonic ? harmonictone(r.freq, cd, n) : tone(r.freq, cd, n));
        EXPECT_NEAR(d.freq, r.freq, 0.001 * r.freq);
        EXPECT_EQ(d.w, r.w);
    }
}

TEST(PitchDetect, RefinementOfTheCandidate)
{
    // d'(c - 1), d'(c), d'(c + 1) around candidate c, with 837 lags; d'(0) is 1.
    struct row {
        const char *what;
        int c;
        double before, at, after;
        double freq;
    };
    const row rows[] = {
        {"silence", 1, 1.0, 0.0, 0.0, 29400.0},
        {"parabola", 100, 0.5, 0.1, 0.3, 44100.0 / (100.0 + 1.0 / 6.0)},
        {"flat, sloped", 40, 0.25, 0.375, 0.5, 0.0},
        {"flat, level", 40, 0.25, 0.25, 0.25, 0.0},
        {"last lag, unrefined", 836, 0.5, 0.1, 0.3, 44100.0 / 836},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        std::vector<double> diff(838, 0.7);
        diff[0] = 1.0;
        diff[r.c - 1] = r.before;
        diff[r.c] = r.at;
        diff[r.c + 1] = r.after;
        EXPECT_DOUBLE_EQ(pdetector::refinedpitch(diff.data(), r.c, 837, cd), r.freq);
    }
    const std::vector<double> diff(837, 0.5);
    EXPECT_EQ(pdetector::refinedpitch(diff.data(), 0, 837, cd), 0.0);  // no candidate
}

TEST(PitchDetect, FiresInThreeGrainsOfFour)
{
    // With hop 264 and dethop 352 the accumulator runs 264, 176, 88, 0: every
    // grain but the first of each four detects.
    rig e;
    e.fixed(0).start();
    const wave in = harmonictone(220, cd, 40 * 264);
    wave out(264);
    int fired = 0;
    for (int g = 0; g < 40; ++g) {
        e.detector().diffbuf[1] = -1.0;
        e.fx.push(in.data() + g * 264, out.data(), 264);
        ASSERT_EQ(e.grain().infill, 837);  // one grain per call
        const bool detected = e.detector().diffbuf[1] != -1.0;
        EXPECT_EQ(detected, g % 4 != 0) << "grain " << g;
        fired += detected;
    }
    EXPECT_EQ(fired, 30);
}

namespace {

// Input positions of the onsets marked while x runs through a ratio-1
// engine. One grain per call, so the call's samples are the newest analysed
// stretch of markbuf, just below markpos (1.0, or -1.0 once used).
std::vector<int> onsets(const wave &x)
{
    rig e;
    e.fixed(0).start();
    std::vector<int> found;
    wave out(264);
    for (size_t at = 0; at + 264 <= x.size(); at += 264) {
        e.fx.push(x.data() + at, out.data(), 264);
        EXPECT_EQ(e.grain().markpos, 837);
        for (int i = 0; i < 264; ++i)
            if (e.grain().markbuf[837 - 264 + i] != 0.0)
                found.push_back(int(at) + i);
    }
    return found;
}

wave steady(double amp, double seconds) { return harmonictone(220, cd, samples(seconds), amp); }

}  // namespace

TEST(PitchDetect, OnsetMarkedOnceAfterSilence)
{
    const int gap = samples(0.3);
    const struct {
        const char *what;
        wave x;
        std::vector<int> starts;
    } rows[] = {
        {"tone after silence", onsetaftersilence(gap, steady(0.5, 1.0)), {gap}},
        {"two notes", join(onsetaftersilence(gap, steady(0.5, 1.0)), onsetaftersilence(gap, steady(0.5, 1.0))),
         {gap, 2 * gap + samples(1.0)}},
        {"dip to 60 %", join(join(onsetaftersilence(gap, steady(0.5, 1.0)), steady(0.3, 0.3)), steady(0.5, 0.5)),
         {gap}},
        {"dip to 10 %", join(join(onsetaftersilence(gap, steady(0.5, 1.0)), steady(0.05, 0.3)), steady(0.5, 0.5)),
         {gap, gap + samples(1.3)}},
        // The only step of a constant input is the one from the zeroed history.
        {"constant", wave(samples(2.0), 0.5), {0}},
        {"silence", silence(samples(2.0)), {}},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.what);
        const std::vector<int> found = onsets(r.x);
        ASSERT_EQ(found.size(), r.starts.size());
        for (size_t i = 0; i < found.size(); ++i) {
            EXPECT_GE(found[i], r.starts[i]);
            EXPECT_LT(found[i], r.starts[i] + samples(0.01));
        }
    }
}

// ---- shifting

TEST(EngineShift, SixtyFourSampleCallsAfterInit)
{
    rig e;
    e.fixed(0).start();
    e.fx.settransientfix(false);  // or the tone's onset would steer the first splice into it
    const wave in = harmonictone(220, cd, 64 * 60);
    wave out(in.size());
    for (int c = 0; c < 60; ++c)
        e.fx.push(in.data() + 64 * c, out.data() + 64 * c, 64);

    // Newest 64 samples of a grain built on the zeroed history.
    EXPECT_TRUE(nonezero(out.data(), 64));
    EXPECT_LT(rms(out.data(), 64), 1e-6);
    // No grain due yet and nothing left over.
    EXPECT_TRUE(allzero(out.data() + 64, 4 * 64));
    // From the sixth call on, no shortage.
    EXPECT_TRUE(nonezero(out.data() + 5 * 64, 55 * 64));
    EXPECT_GT(rms(out.data() + 40 * 64, 20 * 64), 0.05);
}

TEST(EngineShift, CallLongerThanTheFifoRunsInChunks)
{
    // The first chunk fills the whole input FIFO (2730) and builds seven
    // grains (1848 samples); the rest of that chunk is a shortage. Later
    // chunks are the free space left, 1848, and are served in full.
    const wave in = harmonictone(220, cd, 2730 + 9 * 1848);
    rig e;
    e.fixed(0).start();
    wave out(in.size() + 8, 7.0);
    e.fx.push(in.data(), out.data(), int(in.size()));
    // Sample 0 interpolates from the previous grain's last entry, still zero.
    for (int i = 1; i < int(in.size()); ++i)
        ASSERT_EQ(out[i] == 0.0, i >= 1848 && i < 2730) << i;
    EXPECT_TRUE(std::all_of(out.end() - 8, out.end(), [](double v) { return v == 7.0; }));

    // In place gives the same.
    rig same;
    same.fixed(0).start();
    wave io = in;
    same.fx.push(io.data(), io.data(), int(io.size()));
    EXPECT_TRUE(std::equal(io.begin(), io.end(), out.begin()));
}

TEST(PitchMeasure, PeakFrequencyOfCleanTonesIsExact)
{
    // The measuring helper the pitch tests rely on, on tones of known pitch.
    const struct {
        double freq;
        bool harmonic;
    } rows[] = {{55.0, true}, {110.3, true}, {261.63, false}, {293.0, true}, {880.0, false}, {1234.5, true}};
    for (const auto &r : rows) {
        SCOPED_TRACE(r.freq);
        const int n = samples(1.0);
        const wave x = r.harmonic ? harmonictone(r.freq, cd, n) : tone(r.freq, cd, n);
        EXPECT_NEAR(cents(peakfrequency(x, 0, n, cd), r.freq), 0.0, 0.01);
    }
}

TEST(PitchShift, FixedIntervalGivesInputTimesGrainlenOverHop)
{
    // hop = int(264 / ratio) at 44.1 kHz
    const struct {
        int semitones, hop;
    } rows[] = {
        {-12, 528}, {-11, 498}, {-10, 470}, {-9, 443}, {-8, 419}, {-7, 395}, {-6, 373}, {-5, 352}, {-4, 332},
        {-3, 313},  {-2, 296},  {-1, 279},  {0, 264},  {1, 249},  {2, 235},  {3, 221},  {4, 209},  {5, 197},
        {6, 186},   {7, 176},   {8, 166},   {9, 156},  {10, 148}, {11, 139}, {12, 132},
    };
    for (double input : {110.0, 220.0, 440.0}) {
        for (const auto &r : rows) {
            const std::string name = std::to_string(int(input)) + "Hz" + std::to_string(r.semitones) + "st";
            SCOPED_TRACE(name);
            rig e;
            e.fixed(r.semitones).start();
            ASSERT_EQ(e.grain().hop, r.hop);
            const wave out = e.run(harmonictone(input, cd, samples(1.3)));
            const double expected = input * 264.0 / r.hop;
            const double error = cents(peakfrequency(out, samples(0.3), samples(1.0), cd), expected);
            EXPECT_NEAR(error, 0.0, 3.0);
            RecordProperty("cents_" + name, std::to_string(error));
        }
    }
}

TEST(PitchShift, HarmonyFollowsNoteAndKey)
{
    const struct {
        const char *what;
        double input;
        int row, keyshift, hop;  // hop of the named interval
    } rows[] = {
        {"3rd in C on A: +3", 220.0, 1, 12, 221},
        {"3rd in C on C: +4", 261.63, 1, 12, 209},
        {"3rd in C on E: +3", 329.63, 1, 12, 221},
        {"3rd in C on F: +4", 349.23, 1, 12, 209},
        {"3rd in D on B: +3", 246.94, 1, 10, 221},
        {"3rd in D on G: +4", 196.0, 1, 10, 209},
        {"5th in C on B: +6", 246.94, 3, 12, 186},
        {"6th in C on E: +8", 164.81, 4, 12, 166},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.what);
        rig e;
        e.harmony(r.row, r.keyshift).start();
        const wave out = e.run(harmonictone(r.input, cd, samples(1.3), 0.5, 12));
        EXPECT_EQ(e.grain().hop, r.hop);
        const double expected = r.input * 264.0 / r.hop;
        EXPECT_NEAR(cents(peakfrequency(out, samples(0.3), samples(1.0), cd), expected), 0.0, 3.0);
    }
}

TEST(EngineShift, ShiftingDownKeepsAShortAttack)
{
    // Shifting down skips half the input; a 1.5 ms burst after silence may
    // fall entirely into a skipped stretch unless its onset steers the splice.
    const wave burst = tone(1000, cd, 66, 0.8);
    const double once = 2.0 * energy(burst.data(), 66);  // stretched to twice the length
    int lost = 0;
    for (int offset = 0; offset < 600; offset += 37) {
        SCOPED_TRACE(offset);
        const wave in = join(onsetaftersilence(samples(0.1) + offset, burst), silence(samples(0.1)));
        for (bool fix : {true, false}) {
            rig e;
            e.fixed(-12).start();
            e.fx.settransientfix(fix);
            const wave out = e.run(in);
            const double voiced = energy(out.data(), int(out.size()));
            if (fix)
                EXPECT_GT(voiced, 0.8 * once);
            else
                lost += voiced < 0.1 * once;
        }
    }
    EXPECT_GT(lost, 0);  // the case the steering is for does occur
}

TEST(EngineShift, RestartTrimFollowsTheFirstGrainsHop)
{
    // Force mode, -12, D held: prepared with hop 395, but the first grain
    // detects the zeroed history (class 1) and moves to +4, hop 209, before
    // the restart trim keeps the newest 64 samples of that grain. The voice
    // itself: the channel keeps it silent until a clear note.
    rig e;
    e.keyboard(pfxmode_keyforce, -12, 2.0).start();
    ASSERT_EQ(e.grain().hop, 395);
    const wave in = harmonictone(220, cd, 64);
    wave out(64 + 8, 7.0);
    e.grain().process(in.data(), out.data(), 64);
    EXPECT_EQ(e.grain().hop, 209);
    EXPECT_EQ(e.grain().outfill, 0);
    EXPECT_TRUE(nonezero(out.data(), 64));
    EXPECT_TRUE(std::all_of(out.begin() + 64, out.end(), [](double v) { return v == 7.0; }));
}

TEST(EngineShift, SpliceStaysInsideTheFifoAboveTheCrossfadeRatio)
{
    // A shorter hop than the crossfade would let small offsets start the new
    // side before infifo; the search must not consider them.
    // Exactly periodic (100 samples), so a matching offset has error 0 and
    // the first one wins.
    std::vector<double> fifo(2730);
    for (size_t i = 0; i < fifo.size(); ++i)
        fifo[i] = std::sin(2.0 * pi * double(i % 100) / 100.0);
    rig searcher;
    searcher.start();
    const struct {
        int p, lo, hop, t;
    } rows[] = {{0, 0, 264, 100}, {40, 0, 264, 40}, {40, 11, 99, 105}};
    for (const auto &r : rows) {
        EXPECT_EQ(pgrainvoice::splicesearchplain(fifo.data(), r.p, r.lo, 154, 110, r.hop, 837), r.t) << r.p << " " << r.hop;
        EXPECT_EQ(searcher.grain().splicesearch(fifo.data(), r.p, r.lo, r.hop, searcher.grain().config.maxperiod), r.t) << r.p << " " << r.hop;
    }

    // Force +12, B held and bent up, detune +1, A sung: about +17 semitones.
    rig e;
    e.fx.rule().detune = 1.0;
    e.keyboard(pfxmode_keyforce, 12, 12.9).start();
    const wave in = harmonictone(440, cd, samples(1.0));
    wave out(in.size());
    for (size_t i = 0; i < in.size(); i += 256) {
        e.fx.push(in.data() + i, out.data() + i, int(std::min<size_t>(256, in.size() - i)));
        ASSERT_GE(e.grain().hop - e.grain().config.fadelen + e.grain().splicepos, 0);
    }
    EXPECT_LT(e.grain().hop, e.grain().config.fadelen);
    EXPECT_TRUE(allfinite(out));
    const double expected = 440.0 * 264.0 / e.grain().hop;
    EXPECT_NEAR(cents(peakfrequency(out, samples(0.3), samples(0.7), cd), expected), 0.0, 5.0);
}

TEST(EngineShift, RandomCallsAndChangesKeepEveryBufferInBounds)
{
    std::mt19937 gen(7);
    for (double rate : {44100.0, 8000.0, 800.0}) {
        SCOPED_TRACE(rate);
        rig e;
        e.fixed(0).start(rate);
        const wave in = join(harmonictone(180, rate, samples(3.0, rate), 0.4), noise(samples(1.0, rate), 0.3));
        size_t at = 0;
        for (int call = 0; call < 400; ++call) {
            if (gen() % 8 == 0) {
                const int mode = int(gen() % 4);
                e.fx.rule().mode = mode;
                e.fx.rule().harmonyrow = int(gen() % 6);
                e.fx.rule().keyshift = 1 + int(gen() % 12);
                e.fx.rule().semitones = int(gen() % 25) - 12;
                e.fx.rule().keynote = (gen() % 12) + (int(gen() % 401) - 200) / 100.0;
                e.fx.rule().detune = (int(gen() % 201) - 100) / 100.0;
                e.fx.settransientfix(gen() % 2 == 1);
                e.fx.voice = int(gen() % 3);
                e.grain().markpos = 0;
                e.fx.prepharmony(gen() % 3 == 0);  // now and then a detune alone
            }
            const int n = int(gen() % 6000);
            wave out(n + 4, 7.0);
            wave chunk(n);
            for (int i = 0; i < n; ++i)
                chunk[i] = in[(at + i) % in.size()];
            at += n;
            e.fx.push(chunk.data(), out.data(), n);
            ASSERT_TRUE(std::all_of(out.begin(), out.begin() + n, [](double v) { return std::isfinite(v); }));
            ASSERT_TRUE(std::all_of(out.begin() + n, out.end(), [](double v) { return v == 7.0; }));
            ASSERT_GE(e.grain().infill, 0);
            ASSERT_LE(e.grain().infill, e.grain().insize);
            ASSERT_GE(e.grain().outfill, 0);
            ASSERT_LE(e.grain().outfill, e.grain().outsize);
            ASSERT_GE(e.detector().detfill, 0);
            ASSERT_LE(e.detector().detfill, e.detector().detsize);
            ASSERT_GE(e.grain().hop - e.grain().config.fadelen + e.grain().splicepos, 0);
            ASSERT_LE(e.natural().natfill, e.natural().natsize);
            ASSERT_GE(e.natural().natemit, 0);
        }
    }
}

TEST(EngineShift, KeyboardForceStartsSilentAndSmooth)
{
    // Forced to the keyboard's note, the grain voices would jump with the
    // half-filled window's estimates at the stream's start and after a
    // silence, and leave hard-edged gaps of exact zeros: they wait silent
    // for a clear note instead, and fade in.
    const wave in =
        join(tone(220.0, cd, samples(0.6), 0.4), onsetaftersilence(samples(0.3), tone(220.0, cd, samples(0.6), 0.4)));
    for (int32_t voice : {pfxvoice_classic, pfxvoice_exact})
        for (int block : {64, 256, 1024}) {
            // The classic voice's integer hops leave gaps of their own in
            // long blocks, in every mode.
            if (voice == pfxvoice_classic && block > 256)
                continue;
            SCOPED_TRACE(std::string(kindname(voice)) + " " + std::to_string(block));
            rig e;
            e.keyboard(pfxmode_keyforce, 0, 0.0).withvoice(voice).start();
            const wave out = e.run(in, block);
            for (int note : {0, samples(0.9)}) {
                const int sounds = note + onset(wave(out.begin() + note, out.begin() + note + samples(0.6)));
                ASSERT_GT(sounds, note);
                int run = 0, longest = 0;
                double steepest = 0.0;
                for (int i = sounds; i < note + samples(0.6); ++i) {
                    run = out[size_t(i)] == 0.0 ? run + 1 : 0;
                    longest = std::max(longest, run);
                    steepest = std::max(steepest, std::fabs(out[size_t(i)] - out[size_t(i - 1)]));
                }
                EXPECT_LT(longest, 3);
                EXPECT_LT(steepest, 2.0 * 2.0 * pi * 262.0 / cd * 0.4);  // a 262 Hz sine's own steepest
            }
        }
}
