// SPDX-License-Identifier: AGPL-3.0-or-later
// Humanized voices: each late by its own amount, its pitch wandering slowly
// and on its own, whatever the voice kind.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include "enginerig.h"

namespace {

constexpr double curverate = 50.0;  // a pitch curve's points per second

// Three voices a major triad over the input, or the one voice alone.
constexpr int triad[3] = {0, 4, 7};

wave render(int voice, double humanize, const wave &in, int alone = -1)
{
    rig e;
    e.withvoice(voice).start();
    pchannelsettings s;
    s.voice = voice;
    s.humanize = humanize;
    for (int k = 0; k < 3; ++k) {
        pvoicesettings &v = s.voices[k];
        v.rule.mode = pfxmode_fixed;
        v.rule.semitones = triad[k];
        v.on = true;
        v.level = alone < 0 || alone == k ? 1.0 : 0.0;
    }
    e.fx.apply(s, pchange::harmony);
    return e.run(in);
}

// Voice k's pitch in cents off its interval, every 20 ms, each from 80 ms
// of its output alone.
std::vector<double> pitchcurve(const wave &out, double input, int k, int from)
{
    const double expected = input * std::exp2(triad[k] / 12.0);
    const int window = samples(0.08), hop = samples(1.0 / curverate);
    std::vector<double> curve;
    for (int at = from; at + window <= int(out.size()); at += hop)
        curve.push_back(
            cents(peakfrequency(out.data() + at, window, cd, expected * 0.97, expected * 1.03), expected));
    return curve;
}

double mean(const std::vector<double> &x)
{
    double s = 0.0;
    for (double v : x)
        s += v;
    return s / double(x.size());
}

double deviation(const std::vector<double> &x)
{
    const double m = mean(x);
    double s = 0.0;
    for (double v : x)
        s += (v - m) * (v - m);
    return std::sqrt(s / double(x.size()));
}

double correlation(const std::vector<double> &a, const std::vector<double> &b)
{
    const double ma = mean(a), mb = mean(b);
    double ab = 0.0, aa = 0.0, bb = 0.0;
    for (size_t i = 0; i < a.size(); ++i) {
        ab += (a[i] - ma) * (b[i] - mb);
        aa += (a[i] - ma) * (a[i] - ma);
        bb += (b[i] - mb) * (b[i] - mb);
    }
    return ab / std::sqrt(aa * bb);
}

// The share of a pitch curve's movement below hz.
double sharebelow(const std::vector<double> &x, double hz)
{
    const double m = mean(x);
    double below = 0.0, all = 0.0;
    const double n = double(x.size());
    for (size_t f = 1; f < x.size() / 2; ++f) {
        std::complex<double> sum;
        for (size_t i = 0; i < x.size(); ++i)
            sum += (x[i] - m) * std::polar(1.0, -2.0 * 3.14159265358979 * double(f * i) / n);
        const double power = std::norm(sum);
        all += power;
        if (double(f) * curverate / n < hz)
            below += power;
    }
    return below / all;
}

}  // namespace

TEST(Humanize, EachVoiceWandersSlowlyAndOnItsOwn)
{
    constexpr double input = 220.0;
    const wave in = harmonictone(input, cd, samples(8.0), 0.5, 3);
    const int from = samples(0.5);
    for (int voice : {pfxvoice_classic, pfxvoice_exact, pfxvoice_natural}) {
        SCOPED_TRACE(kindname(voice));
        std::vector<double> curves[3];
        for (int k = 0; k < 3; ++k) {
            SCOPED_TRACE("voice " + std::to_string(k + 1));
            // The measure itself sees next to nothing move without it.
            const std::vector<double> still = pitchcurve(render(voice, 0.0, in, k), input, k, from);
            EXPECT_LT(deviation(still), 1.0);
            curves[k] = pitchcurve(render(voice, 1.0, in, k), input, k, from);
            const double spread = deviation(curves[k]);
            EXPECT_GE(spread, 2.0);
            EXPECT_LE(spread, 15.0);
            EXPECT_NEAR(mean(curves[k]), mean(still), 2.0);
            EXPECT_GT(sharebelow(curves[k], 3.0), 0.8);
        }
        for (int a = 0; a < 3; ++a)
            for (int b = a + 1; b < 3; ++b)
                EXPECT_LT(std::fabs(correlation(curves[a], curves[b])), 0.6) << "voices " << a + 1 << ", " << b + 1;
    }
}

TEST(Humanize, EachVoiceComesInLateByItsOwnAmount)
{
    const wave in = onsetaftersilence(samples(0.3), harmonictone(220.0, cd, samples(0.5), 0.5, 3));
    for (int voice : {pfxvoice_classic, pfxvoice_exact, pfxvoice_natural}) {
        SCOPED_TRACE(kindname(voice));
        std::vector<double> lateness;
        for (int k = 0; k < 3; ++k) {
            const double ms = 1000.0 * (onset(render(voice, 1.0, in, k)) - onset(render(voice, 0.0, in, k))) / cd;
            EXPECT_GE(ms, 3.0) << "voice " << k + 1;
            EXPECT_LE(ms, 40.0) << "voice " << k + 1;
            lateness.push_back(ms);
        }
        EXPECT_GT(std::fabs(lateness[0] - lateness[1]), 2.0);
        EXPECT_GT(std::fabs(lateness[1] - lateness[2]), 2.0);
        EXPECT_GT(std::fabs(lateness[0] - lateness[2]), 2.0);
    }
}

TEST(Humanize, ANewAmountFadesInWithoutAClick)
{
    // Turned on and off again while a tone sounds: no step in the output
    // beyond what the tone itself moves by from one sample to the next.
    const wave in = harmonictone(220.0, cd, samples(1.5), 0.5, 1);
    rig e;
    e.withvoice(pfxvoice_exact).start();
    pchannelsettings s;
    s.voice = pfxvoice_exact;
    wave out(in.size());
    constexpr int block = 256;
    for (size_t i = 0; i < in.size(); i += block) {
        s.humanize = i >= size_t(samples(0.5)) && i < size_t(samples(1.0)) ? 1.0 : 0.0;
        e.fx.apply(s, pchange::voices);
        const int n = int(std::min<size_t>(block, in.size() - i));
        e.fx.push(in.data() + i, out.data() + i, n);
    }
    const double tonestep = 2.0 * 3.14159265358979 * 220.0 / cd * 0.5;
    for (size_t i = size_t(samples(0.2)); i < out.size(); ++i)
        ASSERT_LT(std::fabs(out[i] - out[i - 1]), 1.2 * tonestep) << "at " << i;
}
