// SPDX-License-Identifier: AGPL-3.0-or-later
#include "dsp/delayline.h"
#include "dsp/dspfilters.h"
#include "support/mathconst.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace {

constexpr double lowpassdcgain = 0.954992586;  // 10^(-0.4/20)
constexpr double stopbandedge = 1.2489353;     // times the passband edge

double decibels(double magnitude) { return 20.0 * std::log10(magnitude); }

std::vector<double> sine(double frequency, int length)
{
    std::vector<double> x(length);
    for (int n = 0; n < length; ++n)
        x[n] = std::sin(2.0 * pi * frequency * n);
    return x;
}

// Amplitude of a sine from its RMS over a whole number of periods.
double sineAmplitude(const double *x, int length)
{
    double sum = 0.0;
    for (int n = 0; n < length; ++n)
        sum += x[n] * x[n];
    return std::sqrt(2.0 * sum / length);
}

// Digital edge of an analog frequency (in passband edges) after prewarping.
double prewarped(double analog, double fc) { return 2.0 * std::atan(analog * std::tan(pi * fc)); }

// Cutoffs the engine asks for: ratio 1, one octave up, one octave down, and
// two far below its range.
const double cutoffs[] = {0.49, 0.25, 0.245, 0.1, 0.01};

}  // namespace

TEST(DspEllipticPrototype, MatchesTheCauerTable)
{
    struct Row {
        double polere, poleim, zeroim;
    };
    const Row table[] = {
        {-0.026571, 1.005646, 5.089212},
        {-0.094077, 0.914394, 1.918122},
        {-0.193973, 0.683911, 1.404237},
        {-0.290918, 0.263417, 1.263217},
    };

    Dsp::SectionRoots storage[4];
    Dsp::EllipticPrototype prototype(storage, 8);
    prototype.design(8, 0.4, -2.0);

    ASSERT_EQ(prototype.analog.poles, 8);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const Dsp::SectionRoots &r = prototype.analog.entry(i);
        EXPECT_NEAR(r.pole1.real(), table[i].polere, 1e-6);
        EXPECT_NEAR(r.pole1.imag(), table[i].poleim, 1e-6);
        EXPECT_EQ(r.pole2, std::conj(r.pole1));
        EXPECT_EQ(r.zero1.real(), 0.0);
        EXPECT_NEAR(r.zero1.imag(), table[i].zeroim, 1e-6);
        EXPECT_EQ(r.zero2, std::conj(r.zero1));
    }
    EXPECT_EQ(prototype.analog.normalw, 0.0);
    EXPECT_NEAR(prototype.analog.normalgain, lowpassdcgain, 1e-9);
}

TEST(DspEllipticLowPass, DcGainRippleAndStopbandAtEveryCutoff)
{
    Dsp::EllipticLowPass lowpass;
    EXPECT_FALSE(lowpass.designed());
    for (double fc : cutoffs) {
        SCOPED_TRACE(fc);
        lowpass.setup(fc);
        ASSERT_TRUE(lowpass.designed());
        ASSERT_EQ(lowpass.cascade.count, 4);
        EXPECT_NEAR(std::abs(lowpass.cascade.response(0.0)), lowpassdcgain, 1e-9);

        const int points = 20000;
        const double passedge = 2.0 * pi * fc;
        double passmin = 1e9, passmax = -1e9;
        for (int i = 0; i <= points; ++i) {
            const double db = decibels(std::abs(lowpass.cascade.response(passedge * i / points)));
            passmin = std::min(passmin, db);
            passmax = std::max(passmax, db);
        }
        EXPECT_GE(passmin, -0.4 - 1e-6);
        EXPECT_LE(passmax, 1e-6);
        EXPECT_GT(passmax - passmin, 0.399);  // the full ripple, so the band is really equiripple

        const double stopedge = prewarped(stopbandedge, fc);
        double stopmax = -1e9;
        for (int i = 0; i <= points; ++i) {
            const double w = stopedge + (pi - stopedge) * i / points;
            stopmax = std::max(stopmax, decibels(std::abs(lowpass.cascade.response(w))));
        }
        EXPECT_LE(stopmax, -73.0);
    }
}

TEST(DspEllipticLowPass, SinesKeepOrLoseTheirAmplitude)
{
    // At fc = 0.1 the stopband starts near 0.1227 of the rate.
    struct Row {
        double frequency;
        double minamplitude, maxamplitude;
    };
    const Row table[] = {
        {0.05, lowpassdcgain, 1.0},
        {0.09, lowpassdcgain, 1.0},
        {0.15, 0.0, 2.2e-4},  // -73 dB
        {0.40, 0.0, 2.2e-4},
    };
    const int settle = 20000;
    const int measured = 2000;  // a whole number of periods of every row

    for (const Row &row : table) {
        SCOPED_TRACE(row.frequency);
        Dsp::EllipticLowPass lowpass;
        Dsp::CascadeState<4> state;
        lowpass.setup(0.1);
        std::vector<double> x = sine(row.frequency, settle + measured);
        state.processInPlace(x.data(), static_cast<int>(x.size()), lowpass.cascade);

        const double amplitude = sineAmplitude(x.data() + settle, measured);
        EXPECT_GE(amplitude, row.minamplitude - 1e-6);
        EXPECT_LE(amplitude, row.maxamplitude + 1e-6);
        EXPECT_NEAR(amplitude, std::abs(lowpass.cascade.response(2.0 * pi * row.frequency)), 1e-5);
    }
}

TEST(DspEllipticLowPass, SecondSetupReusesThePrototype)
{
    Dsp::EllipticLowPass lowpass;
    lowpass.setup(0.25);
    const Dsp::Section first = lowpass.cascade.sections[0];

    // A fresh design would restore the normal gain; a cached one keeps this.
    lowpass.prototype.analog.normalgain = 0.5;
    lowpass.setup(0.3);
    EXPECT_NEAR(std::abs(lowpass.cascade.response(0.0)), 0.5, 1e-9);
    EXPECT_NE(lowpass.cascade.sections[0].a1, first.a1);

    // Any other ripple is a different design.
    lowpass.prototype.design(8, 1.0, -2.0);
    EXPECT_NEAR(lowpass.prototype.analog.normalgain, std::pow(10.0, -1.0 / 20.0), 1e-12);
}

TEST(DspButterworthHighPass, FiveHertzCornerAtCommonRates)
{
    const double rates[] = {44100.0, 48000.0, 96000.0};
    for (double rate : rates) {
        SCOPED_TRACE(rate);
        Dsp::ButterworthHighPass highpass;
        highpass.setup(5.0 / rate);

        const double f = 1.0 / std::tan(5.0 * pi / rate);
        ASSERT_EQ(highpass.cascade.count, 1);
        const Dsp::SectionRoots &r = highpass.digital.entry(0);
        EXPECT_TRUE(r.isSinglePole());
        EXPECT_NEAR(r.pole1.real(), -(1.0 - f) / (1.0 + f), 1e-12);
        EXPECT_EQ(r.zero1, Dsp::complex_t(1.0, 0.0));

        EXPECT_NEAR(std::abs(highpass.cascade.response(pi)), 1.0, 1e-12);
        EXPECT_NEAR(std::abs(highpass.cascade.response(0.0)), 0.0, 1e-12);
    }
}

TEST(DspButterworthHighPass, StepGivesNegativeFirstOutputThenDecays)
{
    const double rate = 44100.0;
    Dsp::ButterworthHighPass highpass;
    Dsp::CascadeState<1> state;
    highpass.setup(5.0 / rate);

    EXPECT_LT(state.process(1.0, highpass.cascade), -0.99);
    double y = 0.0;
    for (int n = 1; n < static_cast<int>(rate); ++n)
        y = state.process(1.0, highpass.cascade);
    // One second is some thirty time constants of a 5 Hz corner.
    EXPECT_NEAR(y, 0.0, 1e-6);
}

namespace {

// Runs silence through a filter and checks that every section memory is a
// normal number, the first section's of the order of the guard offset.
template <int Sections>
void expectLiveMemoriesAfterSilence(const Dsp::Cascade &cascade)
{
    Dsp::CascadeState<Sections> state;
    for (int n = 0; n < 200000; ++n)
        state.process(0.0, cascade);
    for (int i = 0; i < Sections; ++i) {
        SCOPED_TRACE(i);
        for (double s : {state.states[i].s1, state.states[i].s2}) {
            EXPECT_EQ(std::fpclassify(s), FP_NORMAL);
            EXPECT_GT(std::abs(s), 1e-300);
        }
    }
    EXPECT_GT(std::abs(state.states[0].s1), 1e-10);
}

}  // namespace

TEST(DspCascadeState, SilenceKeepsMemoriesAwayFromDenormals)
{
    Dsp::EllipticLowPass lowpass;
    lowpass.setup(0.25);
    expectLiveMemoriesAfterSilence<4>(lowpass.cascade);

    Dsp::ButterworthHighPass highpass;
    highpass.setup(5.0 / 44100.0);
    expectLiveMemoriesAfterSilence<1>(highpass.cascade);
}

TEST(DspDelayLine, EverySampleComesBackItsDelayLater)
{
    // Pieces of every length, written or delayed in place, by delays that
    // change between pieces (some beyond the longest), against the stream
    // itself: each sample out is the one that went in the delay before,
    // silence before the start, and the reader finds every sample kept.
    for (int longest : {0, 1, 37, 64}) {
        SCOPED_TRACE(longest);
        pdelayline line;
        line.prepare(longest);
        std::mt19937 gen(uint32_t(longest) + 5);
        std::vector<double> stream;
        for (int piece = 0; piece < 300; ++piece) {
            const int n = std::uniform_int_distribution<int>(0, 150)(gen);
            const int delay = std::uniform_int_distribution<int>(-2, longest + 3)(gen);
            const bool reader = piece % 5 == 0;
            std::vector<double> io(static_cast<size_t>(n));
            for (int i = 0; i < n; ++i)
                io[size_t(i)] = double(stream.size()) + i + 1.0;
            const size_t start = stream.size();
            stream.insert(stream.end(), io.begin(), io.end());
            if (reader)
                line.write(io.data(), n);
            else
                line.process(io.data(), n, delay);
            const int d = std::clamp(delay, 0, longest);
            for (int i = 0; i < n && !reader; ++i) {
                const long at = long(start) + i - d;
                ASSERT_EQ(io[size_t(i)], at < 0 ? 0.0 : stream[size_t(at)]) << piece << " " << i << " delay " << delay;
            }
            for (int back = 0; back <= longest && back < int(stream.size()); ++back)
                ASSERT_EQ(line.before(back), stream[stream.size() - 1 - size_t(back)]) << piece << " back " << back;
        }
    }
}
