// SPDX-License-Identifier: AGPL-3.0-or-later
// The engine's FFT-based searches held against the plain loops beside them.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <complex>
#include <iomanip>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "dsp/fft.h"
#include "engine/kernels.h"
#include "engine/periodchoice.h"
#include "enginerig.h"

namespace {

std::string brief(double v)
{
    std::ostringstream text;
    text << std::setprecision(3) << v;
    return text.str();
}

// A sung note: falling harmonics, 5.5 Hz vibrato of +-30 cents, a swell and
// a little breath noise.
wave voice(double f0, double rate, int n, uint32_t seed)
{
    wave x(n, 0.0);
    std::mt19937 gen(seed);
    std::normal_distribution<double> breath(0.0, 0.003);
    std::vector<double> phase(12, 0.0);
    for (int i = 0; i < n; ++i) {
        const double t = i / rate;
        const double f = f0 * std::pow(2.0, 0.3 / 12 * std::sin(2.0 * pi * 5.5 * t));
        const double swell = std::min(1.0, t / 0.05) * (0.6 + 0.4 * std::sin(2.0 * pi * 1.3 * t));
        double s = 0.0;
        for (int k = 1; k <= 12 && k * f < 0.45 * rate; ++k) {
            phase[k - 1] += 2.0 * pi * k * f / rate;
            s += std::sin(phase[k - 1]) / (k * (k > 3 ? 2 : 1));
        }
        x[i] = 0.3 * swell * s + breath(gen);
    }
    return x;
}

struct piece {
    std::string what;
    wave x;
};

// What the searches meet: tones and harmonic tones over the whole range,
// voices, noise at very different levels, silence, a constant, onsets after
// silence, a note ending in silence and exactly periodic waves, whose equal
// minima are the ties the plain loops break by taking the first.
std::vector<piece> material(double rate, int n)
{
    std::vector<piece> m;
    for (double f = 55.0; f < 1900.0; f *= 1.19) {
        m.push_back({"tone " + std::to_string(f), tone(f, rate, n)});
        m.push_back({"harmonic " + std::to_string(f), harmonictone(f, rate, n)});
    }
    for (double f : {82.0, 110.0, 147.0, 196.0, 262.0, 330.0, 440.0, 587.0})
        m.push_back({"voice " + std::to_string(f), voice(f, rate, n, uint32_t(f))});
    for (double amp : {1e-6, 0.5, 1000.0})
        m.push_back({"noise " + std::to_string(amp), noise(n, amp, uint32_t(amp * 10) + 3)});
    m.push_back({"silence", silence(n)});
    m.push_back({"constant", wave(n, 0.25)});
    for (double lead : {0.002, 0.015, 0.03, 0.1})
        m.push_back({"onset " + std::to_string(lead), onsetaftersilence(int(lead * rate), voice(196, rate, n, 5))});
    m.push_back({"note into silence", join(voice(262, rate, n / 2, 6), silence(n - n / 2))});
    wave sine(n), square(n);
    for (int i = 0; i < n; ++i) {
        sine[i] = std::sin(2.0 * pi * (i % 100) / 100.0);
        square[i] = i % 147 < 60 ? 0.4 : -0.3;
    }
    m.push_back({"period 100", sine});
    m.push_back({"period 147", square});
    for (piece &p : m)
        p.x.resize(n, 0.0);
    return m;
}

// A phrase with notes, gaps of silence, a noise burst and hard onsets.
wave phrase()
{
    return join(join(join(voice(196, cd, samples(0.4), 7), silence(samples(0.1))),
                     join(voice(262, cd, samples(0.3), 8), noise(samples(0.2), 0.3))),
                join(onsetaftersilence(samples(0.05), harmonictone(330, cd, samples(0.3))),
                     voice(98, cd, samples(0.3), 9)));
}

}  // namespace

TEST(EngineFast, RealFftMatchesThePlainTransform)
{
    std::mt19937 gen(3);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    for (int n = 4; n <= 4096; n *= 2) {
        Dsp::RealFft fft;
        fft.setup(n);
        std::vector<std::complex<double>> turn(n);
        for (int i = 0; i < n; ++i)
            turn[i] = std::polar(1.0, -2.0 * pi * i / n);
        for (int count : {n, n / 2 + 1, 3, 1}) {
            SCOPED_TRACE(std::to_string(n) + " " + std::to_string(count));
            std::vector<double> x(n, 0.0), h(n + 2);
            double size = 0.0;
            for (int i = 0; i < count; ++i) {
                x[i] = dist(gen);
                size += std::fabs(x[i]);
            }
            const double *bins = fft.forward(x.data(), count);
            double worst = 0.0;
            for (int k = 0; k <= n / 2; ++k) {
                std::complex<double> sum = 0.0;
                for (int i = 0; i < n; ++i)
                    sum += x[i] * turn[int64_t(k) * i % n];
                worst = std::max(worst, std::abs(sum - std::complex<double>(bins[2 * k], bins[2 * k + 1])));
            }
            EXPECT_LT(worst, 1e-14 * size * std::log2(n));

            // Filtering by the spectrum of a two-tap sequence g: n times the
            // circular convolution with it.
            std::vector<double> g(n, 0.0);
            g[0] = 0.75;
            g[n - 1] = -0.5;
            std::copy_n(fft.forward(g.data(), n), n + 2, h.begin());
            const double *out = fft.filter(x.data(), count, h.data());
            for (int i = 0; i < n; ++i)
                ASSERT_NEAR(out[i] / n, 0.75 * x[i] - 0.5 * x[(i + 1) % n], 1e-15 * size) << i;
        }
    }
}

TEST(EngineFast, ExtentsMatchPlainLoops)
{
    // Every length around the four lanes, signs mixed, with and without a
    // not-a-number among the values; and the lags' normalised values with
    // the extents of both arrays.
    std::mt19937 gen(5);
    std::uniform_real_distribution<double> dist(-2.0, 1.0);
    for (int n = 0; n <= 13; ++n)
        for (bool gap : {false, true}) {
            SCOPED_TRACE(std::to_string(n) + (gap ? " with a not-a-number" : ""));
            std::vector<double> x(n), sum(n);
            for (int i = 0; i < n; ++i) {
                x[i] = dist(gen);
                sum[i] = 1.0 + 0.5 * i + dist(gen);
            }
            if (gap && n > 0)
                x[n / 2] = std::nan("");
            const auto plain = [](const std::vector<double> &v) {
                kernels::extent e;
                for (double value : v)
                    if (!std::isnan(value)) {
                        e.least = std::min(e.least, value);
                        e.largest = std::max(e.largest, std::fabs(value));
                    }
                return e;
            };
            const kernels::extent e = kernels::extentof(x.data(), n), want = plain(x);
            EXPECT_EQ(e.least, want.least);
            EXPECT_EQ(e.largest, want.largest);

            std::vector<double> d = x;
            for (int i = 0; i < n; ++i)
                x[i] = (7 + i) * x[i] / sum[i];
            const kernels::extents both = kernels::normalise(d.data(), sum.data(), 7, n);
            for (int i = 0; i < n; ++i)
                EXPECT_TRUE(d[i] == x[i] || (std::isnan(d[i]) && std::isnan(x[i]))) << i;
            EXPECT_EQ(both.values.least, plain(x).least);
            EXPECT_EQ(both.values.largest, plain(x).largest);
            EXPECT_EQ(both.sums.least, plain(sum).least);
            EXPECT_EQ(both.sums.largest, plain(sum).largest);
        }
}

TEST(EngineFast, CorrelatorMatchesPlainSums)
{
    // Window lengths and lag counts of both searches at 8, 44.1, 48 and 96 kHz,
    // and a window longer than the lags.
    const struct {
        int length, lags;
    } rows[] = {{20, 151}, {83, 151}, {110, 836}, {460, 836}, {120, 911}, {501, 911}, {240, 1823}, {300, 40}};
    std::mt19937 gen(4);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    for (const auto &r : rows) {
        SCOPED_TRACE(std::to_string(r.length) + " " + std::to_string(r.lags));
        std::vector<double> y(r.length + r.lags);
        for (double &v : y)
            v = dist(gen);
        Dsp::Correlator corr;
        corr.setup(r.length, r.lags);
        corr.setwindow(y.data(), r.length);
        ASSERT_GE(corr.block(), 1);
        double worst = 0.0;
        for (int from = 0; from < r.lags; from += corr.block()) {
            const int count = std::min(corr.block(), r.lags - from);
            const double *c = corr.correlate(y.data() + from, count);
            for (int m = 0; m < count; ++m) {
                double sum = 0.0;
                for (int k = 0; k < r.length; ++k)
                    sum += y[k] * y[from + m + k];
                worst = std::max(worst, std::fabs(sum - c[m]));
            }
        }
        EXPECT_LT(worst, 1e-13 * (r.length + r.lags));
    }
}

TEST(EngineFast, PeriodEstimateMatchesThePlainLoop)
{
    // Windows every 173 samples through every piece: the same candidate
    // always, and the same difference values, to rounding, for every lag the
    // plain loop computes; and the same attacks found from the estimate's
    // energies as from the plain sums.
    for (double rate : {44100.0, 48000.0, 8000.0}) {
        SCOPED_TRACE(rate);
        rig e;
        e.fx.init(rate);
        const int lags = e.detector().config.lagcount, span = e.detector().config.yinwin + lags - 1;
        const int n = span + int(0.2 * rate);
        int windows = 0, mismatches = 0, attacks = 0;
        double worstvalue = 0.0, worstfreq = 0.0;
        for (const piece &p : material(rate, n)) {
            SCOPED_TRACE(p.what);
            for (int at = 0; at + span <= n; at += 173) {
                std::vector<double> plain(lags, std::nan("")), fast(lags, std::nan(""));
                plain[0] = fast[0] = 1.0;
                const int c = pdetector::periodestimateplain(p.x.data() + at, lags, e.detector().config.yinwin, plain.data());
                const int f = e.detector().periodestimate(p.x.data() + at, fast.data());
                EXPECT_EQ(e.detector().attack(p.x.data() + at), e.detector().attackbyenergy(p.x.data() + at)) << at;
                attacks += e.detector().attack(p.x.data() + at);
                ++windows;
                mismatches += c != f;
                EXPECT_EQ(c, f) << "at " << at;
                for (int tau = 1; tau < lags; ++tau)
                    if (!std::isnan(plain[tau]))
                        worstvalue = std::max(worstvalue, std::fabs(plain[tau] - fast[tau]));
                const double fp = pdetector::refinedpitch(plain.data(), c, e.grain().config.lagcount, rate);
                const double ff = pdetector::refinedpitch(fast.data(), f, e.grain().config.lagcount, rate);
                worstfreq = std::max(worstfreq, fp == ff ? 0.0 : std::fabs(ff - fp) / fp);
            }
        }
        const std::string at = std::to_string(int(rate));
        RecordProperty("windows_" + at, windows);
        RecordProperty("mismatches_" + at, mismatches);
        RecordProperty("worst_value_" + at, brief(worstvalue));
        RecordProperty("worst_frequency_" + at, brief(worstfreq));
        EXPECT_LT(worstvalue, 1e-9);
        EXPECT_LT(worstfreq, 1e-12);
        EXPECT_GT(attacks, 0);  // the onsets after silence
        EXPECT_LT(attacks, windows);
    }
}

TEST(EngineFast, EstimateDecidesOnlyWhatTheBoundsSettle)
{
    // Near-ties for the estimate's decisions over lags 0 to 7, each value
    // with its bound (and the lag's own, narrower, where given): the plain
    // loop's lag for every set of values within the bounds, or a deferral
    // to the plain loop. Lags 2 to 4 are tried for a dip, then the least is
    // taken. Bounds are powers of two, so every sum below is exact.
    constexpr double t = pdetector::dipthreshold, b = 1.0 / 64, high = 0.75,
                     nan = std::numeric_limits<double>::quiet_NaN();
    constexpr int defer = periodchoice::defer;
    const std::vector<double> none;
    const std::vector<double> onlyb = {0, b, b, b, b, b, b, b}, zero(8, 0.0);
    const struct {
        const char *what;
        std::vector<double> values, bounds, own;
        int lag;
    } rows[] = {
        {"a clear dip", {1, high, 0.5, 0.0625, 0.5, high, high, high}, onlyb, none, 3},
        {"below the threshold by twice the bound", {1, high, high, t - 2 * b, 0.5, high, high, high}, onlyb, none, 3},
        {"below the threshold by the bound", {1, high, high, t - b, 0.5, high, high, high}, onlyb, none, defer},
        {"above the threshold by the bound", {1, high, high, t + b, high, high, 0.0625, high}, onlyb, none, 6},
        {"at the threshold, bound 0", {1, high, high, t, high, high, 0.0625, high}, zero, none, 6},
        {"just below the threshold, bound 0", {1, high, high, std::nextafter(t, 0.0), high, high, high, high}, zero, none,
         3},
        {"the next value equal, bound 0", {1, high, high, 0.0625, 0.0625, high, high, high}, zero, none, 4},
        {"the next value below by twice the bound", {1, high, high, 0.125, 0.125 - 2 * b, high, high, high}, onlyb, none,
         4},
        {"the next value above by twice the bound", {1, high, high, 0.0625, 0.0625 + 2 * b, high, high, high}, onlyb,
         none, defer},
        {"the next value above by three bounds", {1, high, high, 0.0625, 0.0625 + 3 * b, high, high, high}, onlyb, none,
         3},
        {"a bound that leaves it open, the lag's own settles it", {1, high, high, t - 2 * b, 0.5, high, high, high},
         {0, b, b, 4 * b, b, b, b, b}, onlyb, 3},
        {"equal least values, bound 0: the first", {1, high, 0.5, 0.25, 0.5, 0.25, high, high}, zero, none, 3},
        {"before the least, one within twice the bound", {1, high, 0.25 + 2 * b, high, 0.25, high, high, high}, onlyb,
         none, defer},
        {"after the least, one within twice the bound", {1, high, 0.25, high, 0.25 + 2 * b, high, high, high}, onlyb,
         none, 2},
        {"a not-a-number beside the least", {1, high, high, high, high, 0.25, nan, high}, {0, b, b, b, b, b, nan, b},
         none, defer},
        {"a not-a-number where a dip is tried", {1, high, high, nan, 0.0625, high, high, high},
         {0, b, b, nan, b, b, b, b}, none, defer},
        {"every value at the plain loop's start", {1, 1e6, 1e6, 1e6, 1e6, 1e6, 1e6, 1e6}, zero, none, defer},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.what);
        std::vector<double> err = r.bounds;
        const std::vector<double> &own = r.own.empty() ? r.bounds : r.own;
        const auto exact = [&](int tau) { return err[tau] = own[tau]; };
        const int n = int(r.values.size());
        int lag = periodchoice::firstdip(r.values.data(), err.data(), 2, n - 3, exact);
        if (lag == periodchoice::nodip)
            lag = periodchoice::firstleast(r.values.data(), err.data(), n, exact);
        EXPECT_EQ(lag, r.lag);
    }
}

TEST(EngineFast, ClassOnAClassEdgeIsThePlainLoops)
{
    // A tone tuned onto the edge between G# and A, a third of a semitone
    // below A4, by halving the gap between a tone of each class: the fast
    // values' bounds then reach across the edge, so the plain loop's values
    // must settle the class, and it is the plain loop's on both sides.
    rig e;
    e.fx.init(cd);
    pdetector &d = e.detector();
    const pengineconfig &c = d.config;
    const auto plainclass = [&](double f) {
        const wave x = tone(f, cd, c.yinwin + c.lagcount);
        std::vector<double> diff(c.lagcount, 0.0);
        diff[0] = 1.0;
        const int lag = pdetector::periodestimateplain(x.data(), c.lagcount, c.yinwin, diff.data());
        return pdetector::pitchclass(pdetector::refinedpitch(diff.data(), lag, c.lagcount, cd));
    };
    double below = 425.0, above = 438.0;
    ASSERT_EQ(plainclass(below), 11);
    ASSERT_EQ(plainclass(above), 0);
    for (double mid = 0.5 * (below + above); mid != below && mid != above; mid = 0.5 * (below + above))
        (plainclass(mid) == 11 ? below : above) = mid;
    for (const double f : {below, above}) {
        SCOPED_TRACE(brief(f));
        const int64_t handovers = d.classhandovers;
        d.estimate(tone(f, cd, c.yinwin + c.lagcount).data());
        EXPECT_EQ(d.classhandovers, handovers + 1);
        EXPECT_EQ(d.cls, plainclass(f));
    }
}

TEST(EngineFast, SpliceSearchMatchesThePlainSearch)
{
    // FIFO contents from every piece, hops for ratios from 0.5 to beyond the
    // crossfade ratio, copied stretches from the first to the last offset:
    // always the same offset.
    for (double rate : {44100.0, 48000.0, 8000.0}) {
        SCOPED_TRACE(rate);
        rig e;
        e.fx.init(rate);
        const pengineconfig &fx = e.grain().config;
        const int reach = 2 * fx.grainlen + fx.maxperiod;  // beyond every index read
        const int n = reach + int(0.15 * rate);
        int searches = 0, mismatches = 0;
        for (const piece &p : material(rate, n)) {
            SCOPED_TRACE(p.what);
            for (int at = 0; at + reach <= n; at += 587) {
                for (double ratio : {0.5, 0.84, 1.0, 1.5, 2.0, 2.7}) {
                    const int hop = int(fx.grainlen / ratio);
                    const int lo = std::max(0, fx.fadelen - hop);
                    for (int start : {0, fx.maxperiod / 3, fx.maxperiod - 1}) {
                        const double *fifo = p.x.data() + at;
                        const int plain =
                            pgrainvoice::splicesearchplain(fifo, start, lo, fx.copylen, fx.fadelen, hop, fx.maxperiod);
                        const int fast = e.grain().splicesearch(fifo, start, lo, hop, e.grain().config.maxperiod);
                        ++searches;
                        mismatches += plain != fast;
                        EXPECT_EQ(plain, fast) << "at " << at << " hop " << hop << " p " << start;
                    }
                }
            }
        }
        RecordProperty("searches_" + std::to_string(int(rate)), searches);
        RecordProperty("mismatches_" + std::to_string(int(rate)), mismatches);
    }
}

TEST(EngineFast, VoiceMatchesThePlainEngine)
{
    // Every mode, with and without transient steering, in the classic voice
    // and in the natural one, whose grains follow the estimate's period.
    const wave x = phrase();
    const struct {
        const char *what;
        int mode, semitones, harmonyrow, keyshift;
        double keynote, detune;
    } rows[] = {
        {"fixed -12", pfxmode_fixed, -12, -1, 0, 0.0, 0.0},
        {"fixed -5", pfxmode_fixed, -5, -1, 0, 0.0, 0.0},
        {"fixed 0", pfxmode_fixed, 0, -1, 0, 0.0, 0.0},
        {"fixed +7 detuned", pfxmode_fixed, 7, -1, 0, 0.0, 0.4},
        {"fixed +12", pfxmode_fixed, 12, -1, 0, 0.0, 0.0},
        {"3rd in C", pfxmode_harmony, 0, 1, 12, 0.0, 0.0},
        {"6th in D", pfxmode_harmony, 0, 4, 10, 0.0, -0.3},
        {"keyboard modulation", pfxmode_keymodu, 3, -1, 0, 7.4, 0.0},
        {"keyboard force", pfxmode_keyforce, 0, -1, 0, 4.0, 0.0},
    };
    for (const auto &r : rows) {
        for (const auto &[voice, transients] : {std::pair{pfxvoice_classic, true}, std::pair{pfxvoice_classic, false},
                                                std::pair{pfxvoice_natural, true}, std::pair{pfxvoice_natural, false}}) {
            const std::string what =
                std::string(r.what) + (transients ? " with transients" : "") + (voice == pfxvoice_natural ? ", natural" : "");
            SCOPED_TRACE(what);
            wave out[2];
            double freq[2];
            for (int plain = 0; plain < 2; ++plain) {
                rig e;
                e.setting(r.mode, r.semitones, r.harmonyrow, r.keyshift, r.keynote, r.detune).withvoice(voice);
                e.detector().plainloops = plain == 1;
                e.start();
                e.fx.settransientfix(transients);
                out[plain] = e.run(x);
                freq[plain] = e.detector().pitchfreq.load();
            }
            double worst = 0.0;
            for (size_t i = 0; i < x.size(); ++i)
                worst = std::max(worst, std::fabs(out[0][i] - out[1][i]));
            RecordProperty("worst_" + what, brief(worst));
            EXPECT_LE(worst, 1e-9);
            EXPECT_NEAR(freq[0], freq[1], 1e-9 * freq[1]);
            EXPECT_GT(rms(out[0].data(), int(out[0].size())), 0.01);
        }
    }
}

// The voices' samples, bit for bit: FNV-1a of the output's bytes, per case.
// The classic ones are the engine's as it has always made them; the exact
// ones are what its exact voice made when fed a sample at a time, which it
// now makes whatever the calls' length. The natural ones are its voice with
// formants moved by the semitones given (the grain voices do not read them),
// starting from silence as a note after silence does; they depend on the
// estimate's values too (the rule in kernels.h), whose rounding follows the
// codelets FFTW picks for the machine, so every voice runs on the plain
// searches here. The fast searches are held to the plain ones above.
TEST(EngineFast, EveryVoiceKeepsEverySample)
{
    const wave x = phrase();
    const struct {
        int mode, semitones, harmonyrow, keyshift;
        double detune;
        bool transients;
        double formant;
        uint64_t classic, exact, natural;
    } rows[] = {
        {pfxmode_fixed, -12, -1, 0, 0.0, true, 0.0,
         16113993689981390314ull, 18256331332414669216ull, 3433372967523358836ull},
        {pfxmode_fixed, 0, -1, 0, 0.0, true, 0.0,  // exact and natural: the input, delayed
         16308724882207661114ull, 648181442116106628ull, 12821254058694841617ull},
        {pfxmode_fixed, 7, -1, 0, 0.4, false, 3.0,
         8907101344228118976ull, 11362664688739991194ull, 9135196614325778758ull},
        {pfxmode_fixed, 12, -1, 0, 0.0, true, -4.0,
         17403324555729134624ull, 6768271089074536807ull, 1209100834932679836ull},
        {pfxmode_harmony, 0, 1, 12, 0.0, true, 0.0,
         16188777994481955854ull, 1118708893570837202ull, 13579522153104679182ull},
        {pfxmode_harmony, 0, 4, 10, -0.3, false, 7.5,
         12470895439937324244ull, 4300835488401446332ull, 16341073245712272546ull},
    };
    for (int32_t v : {pfxvoice_classic, pfxvoice_exact, pfxvoice_natural}) {
        for (const auto &r : rows) {
            rig e;
            e.setting(r.mode, r.semitones, r.harmonyrow, r.keyshift, 0.0, r.detune).withvoice(v).start();
            e.detector().plainloops = true;
            e.fx.settransientfix(r.transients);
            e.fx.slots[0].formant = r.formant;
            const wave out = e.run(x);
            uint64_t hash = 14695981039346656037ull;
            const auto *bytes = reinterpret_cast<const unsigned char *>(out.data());
            for (size_t i = 0; i < out.size() * sizeof(double); ++i)
                hash = (hash ^ bytes[i]) * 1099511628211ull;
            const uint64_t expected = v == pfxvoice_classic ? r.classic : v == pfxvoice_exact ? r.exact : r.natural;
            EXPECT_EQ(hash, expected) << v << " " << r.mode << " " << r.semitones << " " << r.harmonyrow << " "
                                      << r.formant;
        }
    }
}
