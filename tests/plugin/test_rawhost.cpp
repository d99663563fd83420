// SPDX-License-Identifier: AGPL-3.0-or-later
// The built Mirovane.vst3 driven by process() calls of our own, with as many
// channels on each bus as a host chooses to pass: JUCE's hosting always
// passes exactly the negotiated ones, Ardour does not.
#include "hostrig.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>

namespace {

using namespace hostrig;
namespace Vst = Steinberg::Vst;

constexpr double rate = 44100.0;
constexpr int block = 512;
// Every output channel starts each block holding this, so a surplus channel
// reads zero only when the plug-in cleared it.
constexpr float stale = 0.25f;

struct Bus {
    std::vector<std::vector<float>> channels;
    std::vector<float *> pointers;

    explicit Bus(int count) : channels(size_t(count), std::vector<float>(block))
    {
        for (auto &c : channels)
            pointers.push_back(c.data());
    }

    Vst::AudioBusBuffers buffers()
    {
        Vst::AudioBusBuffers b{};
        b.numChannels = int(pointers.size());
        b.channelBuffers32 = pointers.data();
        return b;
    }
};

// Runs x through the plug-in's IAudioProcessor with hostchannels on each bus,
// x on every input channel; out gets what each output channel carried.
void processraw(juce::AudioPluginInstance &plugin, const testsignals::signal &x, int hostchannels,
                std::vector<testsignals::signal> &out)
{
    struct Component : juce::ExtensionsVisitor {
        Vst::IComponent *ptr = nullptr;
        void visitVST3Client(const VST3Client &client) override { ptr = client.getIComponentPtr(); }
    } component;
    plugin.getExtensions(component);
    ASSERT_NE(component.ptr, nullptr);
    Vst::IAudioProcessor *processor = nullptr;
    ASSERT_EQ(component.ptr->queryInterface(Vst::IAudioProcessor_iid, reinterpret_cast<void **>(&processor)),
              Steinberg::kResultOk);

    out.assign(static_cast<size_t>(hostchannels), {});
    Bus in(hostchannels), outs(hostchannels);
    for (size_t at = 0; at + block <= x.size(); at += block) {
        for (auto &c : in.channels)
            std::transform(x.begin() + long(at), x.begin() + long(at) + block, c.begin(),
                           [](double v) { return float(v); });
        for (auto &c : outs.channels)
            std::fill(c.begin(), c.end(), stale);

        Vst::AudioBusBuffers inbus = in.buffers(), outbus = outs.buffers();
        Vst::ProcessData data{};
        data.processMode = Vst::kRealtime;
        data.symbolicSampleSize = Vst::kSample32;
        data.numSamples = block;
        data.numInputs = 1;
        data.numOutputs = 1;
        data.inputs = &inbus;
        data.outputs = &outbus;
        EXPECT_EQ(processor->process(data), Steinberg::kResultOk);

        for (size_t c = 0; c < out.size(); ++c)
            out[c].insert(out[c].end(), outs.channels[c].begin(), outs.channels[c].end());
    }
    processor->release();
}

}  // namespace

TEST(RawHost, SurplusHostChannelsKeepTheVoice)
{
    // Ardour negotiates mono in and out for a mono track with strict I/O,
    // then passes two channels on each bus.
    using S = juce::AudioChannelSet;
    struct Row { S layout; int hostchannels; };
    const Row rows[] = {
        {S::mono(), 2},
        {S::mono(), 1},
        {S::stereo(), 2},
    };
    const auto x = testsignals::harmonictone(220.0, rate, 44032, 0.5);
    for (const Row &r : rows) {
        SCOPED_TRACE(r.layout.getDescription() + " with " + juce::String(r.hostchannels) + " host channels");
        auto plugin = load(rate, block);
        ASSERT_NE(plugin, nullptr);
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add(r.layout);
        layout.outputBuses.add(r.layout);
        ASSERT_TRUE(plugin->setBusesLayout(layout));
        setcomponentstate(*plugin, "1,0.5,0.6,0,1,0,0,0");  // voice only, "+12"
        plugin->prepareToPlay(rate, block);

        std::vector<testsignals::signal> out;
        ASSERT_NO_FATAL_FAILURE(processraw(*plugin, x, r.hostchannels, out));
        for (int c = 0; c < r.hostchannels; ++c) {
            if (c < r.layout.size()) {
                ASSERT_GT(testsignals::rms(out[size_t(c)].data() + 11025, 22050), 0.05) << "channel " << c << " silent";
                const double f = testsignals::peakfrequency(out[size_t(c)], 11025, 22050, rate, 300.0, 600.0);
                EXPECT_NEAR(testsignals::cents(f, 440.0), 0.0, 3.0) << "channel " << c;
            } else {
                EXPECT_TRUE(std::all_of(out[size_t(c)].begin(), out[size_t(c)].end(), [](double v) { return v == 0.0; }))
                    << "surplus channel " << c << " not cleared";
            }
        }
        plugin->releaseResources();
    }
}
