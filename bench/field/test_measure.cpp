// SPDX-License-Identifier: AGPL-3.0-or-later
// The comparison's own measurements on signals whose answers are known.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "measure.h"
#include "shifters.h"
#include "testsignals.h"

namespace {

using namespace field;

audio tofloat(const testsignals::signal &x) { return audio(x.begin(), x.end()); }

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
