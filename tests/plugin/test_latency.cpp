// SPDX-License-Identifier: AGPL-3.0-or-later
// The Latency setting through the built VST3, as a host sees it: what the
// plug-in reports, that the dry signal waits exactly that long, and that the
// voices sit at it.
#include "hostrig.h"

#include "engine/channel.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace hostrig;

// A state: the given Blend and voice, Pitch "0", Latency Aligned or Live.
std::string state(double blend, int voice, bool aligned)
{
    const char *voices[] = {"0", "0.5", "1"};
    return juce::String(blend).toStdString() + ",0.5,0.2,0,1,0,0,0," + voices[voice] +
           ",0,0,0,0.94,0.94,0.94,0.94,0.5,0.5,0.5,0.5," + (aligned ? "1" : "0");
}

// What the hosted plug-in reports once the host has handled its messages.
int reported(juce::AudioPluginInstance &plugin)
{
    runmessages(300);
    return plugin.getLatencySamples();
}

// A sung line gliding from 150 to 330 Hz: periodic enough for the voices,
// and never the same period twice, so its correlation has one peak.
testsignals::signal glide(double rate, int n)
{
    testsignals::signal x(static_cast<size_t>(n), 0.0);
    double phase = 0.0;
    for (int i = 0; i < n; ++i) {
        const double f = 150.0 * std::pow(2.2, double(i) / n);
        phase += 2.0 * M_PI * f / rate;
        for (int k = 1; k <= 6; ++k)
            x[size_t(i)] += 0.3 / k * std::sin(k * phase + 0.4 * k);
    }
    return x;
}

// The lag at which y correlates best with x, from 0 to maxlag.
int bestlag(const testsignals::signal &x, const testsignals::signal &y, int from, int count, int maxlag)
{
    int best = 0;
    double top = -1.0;
    for (int lag = 0; lag <= maxlag; ++lag) {
        double xy = 0.0, yy = 0.0;
        for (int i = from; i < from + count; ++i) {
            xy += x[size_t(i)] * y[size_t(i + lag)];
            yy += y[size_t(i + lag)] * y[size_t(i + lag)];
        }
        const double c = yy > 0.0 ? xy / std::sqrt(yy) : 0.0;
        if (c > top) {
            top = c;
            best = lag;
        }
    }
    return best;
}

}  // namespace

TEST(Latency, LiveReportsNoneAndAlignedTheVoicesWait)
{
    struct Row { int voice; double rate; };
    const Row rows[] = {{0, 44100.0}, {1, 44100.0}, {2, 44100.0}, {1, 48000.0}, {2, 96000.0}};
    for (const Row &r : rows) {
        SCOPED_TRACE(testing::Message() << "voice " << r.voice << " at " << r.rate);
        auto plugin = load(r.rate, 512);
        ASSERT_NE(plugin, nullptr);
        plugin->prepareToPlay(r.rate, 512);
        setcomponentstate(*plugin, state(0.0, r.voice, false).c_str());
        EXPECT_EQ(reported(*plugin), 0);

        // Blend 0: the output is the input, delayed by exactly what is reported.
        setcomponentstate(*plugin, state(0.0, r.voice, true).c_str());
        const int wait = reported(*plugin);
        EXPECT_GT(wait, int(0.01 * r.rate));
        EXPECT_LT(wait, int(0.035 * r.rate));
        const auto x = testsignals::noise(int(0.2 * r.rate));
        const auto y = process(*plugin, x, 0, 512);
        for (size_t i = 0; i < x.size(); ++i)
            ASSERT_EQ(y[i], i < size_t(wait) ? 0.0 : double(float(x[i - size_t(wait)]))) << i;
        plugin->releaseResources();
    }
}

// The exact and natural voices alone at unison land on the dry signal's
// timing once the host takes the reported latency off, in every Range.
TEST(Latency, UnisonVoiceSitsAtTheReportedLatency)
{
    constexpr double rate = 44100.0;
    for (int range : {prange_full, prange_mid, prange_high})
    for (int voice : {1, 2}) {
        SCOPED_TRACE(testing::Message() << "voice " << voice << ", range " << range);
        auto plugin = load(rate, 256);
        ASSERT_NE(plugin, nullptr);
        plugin->prepareToPlay(rate, 256);
        // The fields after Latency at their defaults, then the Range.
        const std::string ranged = state(1.0, voice, true) + ",0,0.5,0.5,0.5,0.5,0,0," + std::to_string(range / 2.0);
        setcomponentstate(*plugin, ranged.c_str());
        const int wait = reported(*plugin);
        EXPECT_EQ(wait, ppitchfx::latency(voice, rate, range));
        const auto x = glide(rate, int(2.0 * rate));
        const auto y = process(*plugin, x, 0, 256);
        const int lag = bestlag(x, y, int(0.3 * rate), int(1.0 * rate), 2 * wait);
        EXPECT_NEAR(lag, wait, 0.001 * rate);
        plugin->releaseResources();
    }
}

// What the hosted plug-in reports once the host has handled the messages
// pending now: no timer has run.
int toldnow(juce::AudioPluginInstance &plugin)
{
    pumpmessages();
    return plugin.getLatencySamples();
}

// A voice kind with another latency, chosen while the plug-in runs: the
// host hears of it from the first block after the change.
TEST(Latency, HostIsToldWhenTheVoiceChangesIt)
{
    auto plugin = load(44100.0, 512);
    ASSERT_NE(plugin, nullptr);
    plugin->prepareToPlay(44100.0, 512);
    auto &params = plugin->getParameters();
    const int latencyparam = 20, voiceparam = 8;
    ASSERT_GT(params.size(), latencyparam);
    EXPECT_EQ(params[latencyparam]->getName(64), "Latency");
    EXPECT_EQ(reported(*plugin), 0);

    params[latencyparam]->setValueNotifyingHost(1.0f);
    process(*plugin, testsignals::silence(512), 0, 512);
    const int classic = toldnow(*plugin);
    EXPECT_GT(classic, 0);
    params[voiceparam]->setValueNotifyingHost(1.0f);  // Natural
    process(*plugin, testsignals::silence(512), 0, 512);
    const int natural = toldnow(*plugin);
    EXPECT_GT(natural, 0);
    EXPECT_NE(natural, classic);
    params[latencyparam]->setValueNotifyingHost(0.0f);
    process(*plugin, testsignals::silence(512), 0, 512);
    EXPECT_EQ(toldnow(*plugin), 0);
    plugin->releaseResources();
}
