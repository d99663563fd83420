// SPDX-License-Identifier: AGPL-3.0-or-later
// The comparison's own measurements on signals whose answers are known.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "measure.h"
#include "runs.h"
#include "shifters.h"
#include "testsignals.h"

namespace {

using namespace field;

audio delayed(const audio &x, long by)
{
    audio y(size_t(by), 0.0f);
    y.insert(y.end(), x.begin(), x.end());
    y.resize(x.size());
    return y;
}

TEST(FieldMeasure, HalfRiseFollowsADelay)
{
    const audio in = delayed(tofloat(testsignals::harmonictone(220.0, rate, 44100)), 8000);
    const long rise = halfrise(in, 8000, 30000, 40000);
    for (long by : {0L, 1L, 441L, 3000L})
        EXPECT_EQ(halfrise(delayed(in, by), 8000, 30000, 40000), rise + by) << by;
}

TEST(FieldMeasure, HalfRiseNeverReachedInSilence)
{
    EXPECT_EQ(halfrise(audio(20000, 0.0f), 0, 10000, 20000), -1);
}

TEST(FieldMeasure, AubioYinFindsATone)
{
    const audio x = tofloat(testsignals::harmonictone(220.0, rate, 44100));
    const std::vector<reading> found = aubiopitch("yin", x, 1000, 30000, 2048, 512, 2048);
    ASSERT_FALSE(found.empty());
    EXPECT_GE(found.front().end, 1000 + 2048);
    for (const reading &r : found)
        EXPECT_NEAR(centsoff(r.freq, 220.0), 0.0, 1.0);
}

// The warp from one sung vowel to another over their steady parts.
double sungwarp(const audio &in, double f0in, const audio &out, double f0out)
{
    const auto steady = [](const audio &x) { return averagespectrum(x, samples(0.3), long(x.size()), 4096); };
    return vowelwarp(steady(in), f0in, steady(out), f0out);
}

// A warp of the formants comes back whatever the pitch does. Where pitch
// and formants move together the partials sample the same points of the
// envelope, so the warp comes back closely; otherwise other partials sample
// it, and it comes back less closely, up to a voice near 500 Hz (above, the
// partials of i and u straddle their low formants).
TEST(FieldMeasure, FormantWarpOfAKnownWarp)
{
    struct row {
        int vowel;
        double f0;
        double pitchshift, formantshift;  // semitones
    } const rows[] = {
        // the whole sound warped
        {0, 147.0, 12, 12}, {1, 220.0, -5, -5}, {2, 262.0, -7, -7}, {2, 110.0, -12, -12}, {1, 196.0, 9, 9},
        {0, 440.0, 12, 12}, {2, 440.0, -7, -7},
        // formants kept
        {2, 165.0, 7, 0}, {0, 330.0, -12, 0}, {2, 330.0, -12, 0}, {1, 110.0, -12, 0}, {0, 330.0, 4, 0},
        {1, 330.0, 7, 0},
        {2, 330.0, 7, 0},  // u's F1 and F2 lie below the voice's second partial
        // formants on their own way
        {1, 110.0, 0, 3}, {0, 247.0, 2, -5}, {0, 220.0, 0, -7}, {2, 147.0, -5, 4},
    };
    for (const row &r : rows) {
        const double f0 = r.f0 * std::exp2(r.pitchshift / 12.0);
        const audio in = sungvowel(vowels[r.vowel], r.f0, samples(1.5));
        const audio out = sungvowel(vowels[r.vowel], f0, samples(1.5), std::exp2(r.formantshift / 12.0));
        EXPECT_NEAR(sungwarp(in, r.f0, out, f0), r.formantshift, r.pitchshift == r.formantshift ? 0.2 : 0.5)
            << vowels[r.vowel].name << " at " << r.f0 << " Hz, pitch " << r.pitchshift;
    }
}

// Mirovane's natural voice with its Formant set: the warp reads the setting
// at each interval the report shows (recorded as properties of the test).
TEST(FieldMeasure, FormantSettingReadsAsTheWarp)
{
    const double f0 = 147.0;
    const audio in = sungvowel(vowels[0], f0, samples(1.5));
    for (int semitones : formantsettingintervals)
        for (double formant : formantsettings) {
            const double warp = sungwarp(in, f0, voice(*naturalformant(semitones, formant), in),
                                         f0 * std::exp2(semitones / 12.0));
            const std::string name = "warp " + std::to_string(semitones) + " st, formant " + std::to_string(formant);
            RecordProperty(name, std::to_string(warp));
            EXPECT_NEAR(warp, formant, 0.5) << name;
        }
}

// The same sound, and the same sound 6 dB down: level is no warp.
TEST(FieldMeasure, FormantWarpOfTheSameSoundIsNone)
{
    for (const vowel &v : vowels)
        for (double f0 : {110.0, 440.0}) {
            const audio x = sungvowel(v, f0, samples(1.0));
            audio quieter = x;
            for (float &s : quieter)
                s *= 0.5f;
            EXPECT_EQ(sungwarp(x, f0, x, f0), 0.0) << v.name << " at " << f0 << " Hz";
            EXPECT_EQ(sungwarp(x, f0, quieter, f0), 0.0) << v.name << " at " << f0 << " Hz";
        }
}

TEST(FieldMeasure, FormantWarpNeedsASound)
{
    const std::vector<double> silent = averagespectrum(audio(samples(1.0), 0.0f), 0, samples(1.0), 4096);
    EXPECT_TRUE(harmonicenvelope(silent, 220.0, 110.0).empty());
    const audio x = sungvowel(vowels[0], 220.0, samples(1.0));
    EXPECT_TRUE(std::isnan(sungwarp(x, 220.0, audio(samples(1.0), 0.0f), 220.0)));
}

// White noise, alone, with a tone 20 dB above its level in one bin of an
// 8192-point frame, and a 10 ms stretch of it over and over.
TEST(FieldMeasure, PeriodicityInNoise)
{
    const long n = samples(10.0);
    const audio noise = tofloat(testsignals::noise(int(n)));
    // A bin-centred tone of amplitude a stands 2 a^2 8192 above uniform
    // noise of amplitude 0.5 in a Hann-windowed bin.
    const double freq = 1000.0 * rate / 8192.0, amp = std::sqrt(100.0 / (2.0 * 8192.0));
    audio withtone = noise, repeated = noise;
    for (long i = 0; i < n; ++i) {
        withtone[size_t(i)] += float(amp * std::sin(2.0 * testsignals::pi * freq * double(i) / rate));
        repeated[size_t(i)] = noise[size_t(i % 441)];
    }
    struct row {
        const char *name;
        const audio &x;
        double peaklo, peakhi;  // dB
        double correlationlo, correlationhi;
    } const rows[] = {
        {"noise", noise, 0.0, 3.0, 0.0, 0.02},
        {"noise and tone", withtone, 18.5, 21.5, 0.03, 0.045},  // the tone's share of the power
        {"repeated noise", repeated, 30.0, INFINITY, 0.95, 1.0},
    };
    for (const row &r : rows) {
        const std::vector<double> power = averagespectrum(r.x, 0, n, 8192);
        const double peak = narrowpeak(power, 24, 20, 3000);
        const double correlation = correlationpeak(r.x, 0, n, samples(0.005), samples(0.1));
        EXPECT_GE(peak, r.peaklo) << r.name;
        EXPECT_LE(peak, r.peakhi) << r.name;
        EXPECT_GE(correlation, r.correlationlo) << r.name;
        EXPECT_LE(correlation, r.correlationhi) << r.name;
    }
}

TEST(FieldMeasure, Statistics)
{
    const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<double> v = {5, 1, nan, 4, 2, 3, inf};
    struct row {
        double p, expected;
    } const rows[] = {{0, 1}, {50, 3}, {80, 5}, {100, inf}};
    for (const row &r : rows)
        EXPECT_EQ(percentile(v, r.p), r.expected) << r.p;
    EXPECT_TRUE(std::isnan(percentile({nan}, 50)));
    EXPECT_NEAR(shareabove({10, 60, inf, 40}, 50), 50.0, 1e-12);
    EXPECT_NEAR(centsoff(440.0, 220.0), 1200.0, 1e-9);
    EXPECT_TRUE(std::isinf(centsoff(0.0, 220.0)));
}

// Passes its input through unchanged, but hands it over only every fourth
// block, four blocks at a time.
class bursty final : public shifter {
public:
    void process(const float *in, int n, audio &out) override
    {
        held.insert(held.end(), in, in + n);
        if (++calls % 4 == 0) {
            out.insert(out.end(), held.begin(), held.end());
            held.clear();
        }
    }

private:
    audio held;
    int calls = 0;
};

TEST(FieldMeasure, VoiceWaitsForTheLatestBurst)
{
    const audio in = tofloat(testsignals::noise(50 * block));
    bursty s;
    // Three blocks are missing just before each burst.
    EXPECT_EQ(voice(s, in), delayed(in, 3 * block));
}

}  // namespace
