// SPDX-License-Identifier: AGPL-3.0-or-later
// What careless or unusual hosts do to a plug-in, through the real VST3
// interfaces, and every sample rate a host may run at.
#include "PluginProcessor.h"
#include "hostrig.h"

#include <atomic>
#include <thread>

using namespace hostrig;

namespace {

// True when no sample is NaN or infinite; an empty signal also counts as finite.
bool allfinite(const testsignals::signal &x)
{
    return std::all_of(x.begin(), x.end(), [](double v) { return std::isfinite(v); });
}

}  // namespace

TEST(Hostile, ManyInstancesAtOnce)
{
    std::vector<std::unique_ptr<juce::AudioPluginInstance>> plugins;
    // All 16 instances are loaded and prepared before any of them processes, so they exist side by
    // side.
    for (int i = 0; i < 16; ++i) {
        plugins.push_back(load());
        ASSERT_NE(plugins.back(), nullptr);
        plugins.back()->prepareToPlay(44100.0, 256);
    }
    const auto x = testsignals::harmonictone(220.0, 44100.0, 4096, 0.5);
    for (auto &p : plugins)
        EXPECT_TRUE(allfinite(process(*p, x, 0, 256)));
}

TEST(Hostile, CreateAndDestroyInALoop)
{
    for (int i = 0; i < 25; ++i) {
        // Rates alternate between 44100 and 48000 and block sizes cycle through 64, 128, 256 and
        // 512; every third instance (i = 0, 3, 6 …) is prepared again at 44100/128 before it is
        // destroyed.
        auto p = load(i % 2 ? 48000.0 : 44100.0, 64 << (i % 4));
        ASSERT_NE(p, nullptr);
        if (i % 3 == 0)
            p->prepareToPlay(44100.0, 128);
    }
}

TEST(Hostile, ProcessingBeforeAnyPrepareAndEmptyBlocks)
{
    auto p = load();
    ASSERT_NE(p, nullptr);
    const auto x = testsignals::harmonictone(220.0, 44100.0, 1024, 0.5);
    // Audio runs before this test calls prepareToPlay; after it, ten zero-length blocks that each
    // carry a note-on must leave later output finite.
    EXPECT_TRUE(allfinite(process(*p, x, 0, 512)));
    p->prepareToPlay(44100.0, 512);
    juce::AudioBuffer<float> empty(2, 0);
    juce::MidiBuffer midi;
    midi.addEvent(juce::MidiMessage::noteOn(1, 60, 0.5f), 0);
    for (int i = 0; i < 10; ++i)
        p->processBlock(empty, midi);
    EXPECT_TRUE(allfinite(process(*p, x, 0, 512)));
}

TEST(Hostile, ChangingRatesBlockSizesLayoutsAndModes)
{
    auto p = load();
    ASSERT_NE(p, nullptr);
    // Blend 1, Pitch 0.6 ("+12") and MonoStereo 1 stay in force through every change below.
    hostrig::setcomponentstate(*p, "1,0.5,0.6,0,1,1,0,0");  // voice only, +12, "Stereo"
    using S = juce::AudioChannelSet;
    struct Step { double rate; int block; bool mono; bool offline; };
    const Step steps[] = {
        {44100.0, 512, false, false}, {48000.0, 64, true, false}, {96000.0, 1024, false, true},
        {8000.0, 17, true, true},     {192000.0, 4096, false, false}, {44100.0, 1, false, false},
        {22050.0, 333, true, false},  {384000.0, 8192, false, true},
    };
    for (const Step &s : steps) {
        // Each step releases resources, sets the layout to mono or stereo on both sides, switches
        // realtime or offline, then prepares at the new rate and block size, including the odd
        // sizes 1, 17 and 333.
        p->releaseResources();
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add(s.mono ? S::mono() : S::stereo());
        layout.outputBuses.add(s.mono ? S::mono() : S::stereo());
        ASSERT_TRUE(p->setBusesLayout(layout));
        p->setNonRealtime(s.offline);
        p->prepareToPlay(s.rate, s.block);
        // Each rate gets 0.6 s of tone, and the pitch is read over the 0.3 s that start 0.3 s in;
        // at 8000 Hz that is samples 2400 to 4800.
        const auto x = testsignals::harmonictone(220.0, s.rate, static_cast<int>(s.rate * 0.6), 0.5);
        const auto out = process(*p, x, 0, s.block);
        SCOPED_TRACE(s.rate);
        ASSERT_TRUE(allfinite(out));
        const int steady = static_cast<int>(s.rate * 0.3);
        const double f = testsignals::peakfrequency(out, steady, steady, s.rate, 300.0, 700.0);
        EXPECT_NEAR(testsignals::cents(f, 440.0), 0.0, 40.0);  // the table below pins the exact pitch
    }
    // After all the rate, block and layout changes, the saved state still holds the restored
    // settings.
    const juce::MemoryBlock state = hostrig::componentstate(*p);
    EXPECT_STREQ(static_cast<const char *>(state.getData()), "1.000,0.500,0.600,0.000,1.000,1.000,0.000,0.000");
}

TEST(Hostile, EditorAndStateWhileAudioRuns)
{
    auto p = load();
    ASSERT_NE(p, nullptr);
    p->prepareToPlay(44100.0, 256);
    std::atomic<bool> stop{false};
    std::atomic<bool> finite{true};
    // The audio thread processes 256-sample blocks until stop is set, while the main thread opens
    // editors and restores and saves state.
    std::thread audio([&] {
        const auto x = testsignals::harmonictone(220.0, 44100.0, 256, 0.5);
        while (!stop.load())
            if (!allfinite(process(*p, x, 0, 256)))
                finite = false;
    });
    const char *states[] = {"0.3,0.5,0.6,0,1,0,0,0", "0.7,0.2,0.1,0.5,0,1,1,0.5", "1,0.5,0.2,0,1,0,0,1"};
    for (int round = 0; round < 15; ++round) {
        // createEditorIfNeeded may return null; when it does not, editorBeingDeleted is called
        // before the unique_ptr destroys the editor.
        std::unique_ptr<juce::AudioProcessorEditor> editor(p->createEditorIfNeeded());
        hostrig::setcomponentstate(*p, states[round % 3]);
        // The 10 ms pause lets the audio thread run blocks between the restore and the save.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const juce::MemoryBlock saved = hostrig::componentstate(*p);
        EXPECT_GE(saved.getSize(), 48u);
        if (editor != nullptr)
            p->editorBeingDeleted(editor.get());
    }
    stop = true;
    audio.join();
    EXPECT_TRUE(finite.load());
    // Once the thread has stopped, a restore and a save must still round trip with three-decimal
    // rounding.
    hostrig::setcomponentstate(*p, "0.25,0.75,0.6,0.5,0,1,1,0.5");
    EXPECT_STREQ(static_cast<const char *>(hostrig::componentstate(*p).getData()),
                 "0.250,0.750,0.600,0.500,0.000,1.000,1.000,0.500");
}

// The voice comes out at input x grainlen / hop at every rate; with +12
// the hop is grainlen / 2 truncated.
TEST(Hostile, EveryRateGivesTheVoiceAtItsPitch)
{
    const double rates[] = {8000, 11025, 16000, 22050, 32000, 44100, 48000, 88200, 96000, 176400, 192000, 352800, 384000};
    for (double rate : rates) {
        QuendaAudioProcessor proc;
        proc.prepareToPlay(rate, 512);
        // 19 is the length of the state string without its NUL.
        proc.setStateInformation("1,0.5,0.6,0,1,0,0,0", 19);
        const auto x = testsignals::harmonictone(220.0, rate, static_cast<int>(rate * 0.8), 0.5);
        testsignals::signal out;
        for (size_t at = 0; at < x.size(); at += 512) {
            // The last block is shorter when the length is not a multiple of 512; only channel 0
            // carries the tone.
            const int n = static_cast<int>(std::min<size_t>(512, x.size() - at));
            juce::AudioBuffer<float> buffer(2, n);
            for (int i = 0; i < n; ++i)
                buffer.setSample(0, i, static_cast<float>(x[at + static_cast<size_t>(i)]));
            juce::MidiBuffer midi;
            proc.processBlock(buffer, midi);
            for (int i = 0; i < n; ++i)
                out.push_back(buffer.getSample(0, i));
        }
        // At 44100 Hz grainlen is 154 + 110 = 264 and hop 132, giving 440 Hz; at 11025 Hz it is 38
        // + 27 = 65 and hop 32, giving 220 × 65 / 32 ≈ 446.9 Hz, so truncation moves the target
        // off the exact octave.
        const int grainlen = static_cast<int>(0.0035 * rate) + static_cast<int>(0.0025 * rate);
        const int hop = grainlen / 2;
        const double expected = 220.0 * grainlen / hop;
        const int steady = static_cast<int>(rate * 0.3);
        const double f = testsignals::peakfrequency(out, steady, steady, rate, 300.0, 700.0);
        EXPECT_NEAR(testsignals::cents(f, expected), 0.0, 3.0) << rate;
    }
}

TEST(Hostile, NonsenseRatesGiveSilenceNotCrashes)
{
    // Zero, negative, tiny, huge and NaN rates: each fresh processor must output exact zeros on
    // channel 0 instead of crashing.
    for (double rate : {0.0, -44100.0, 1.0, 100.0, 1e12, std::nan("")}) {
        QuendaAudioProcessor proc;
        proc.prepareToPlay(rate, 512);
        proc.setStateInformation("1,0.5,0.6,0,1,0,0,0", 19);
        juce::AudioBuffer<float> buffer(2, 512);
        for (int i = 0; i < 512; ++i)
            buffer.setSample(0, i, 0.5f * std::sin(0.1f * i));
        juce::MidiBuffer midi;
        proc.processBlock(buffer, midi);
        for (int i = 0; i < 512; ++i)
            ASSERT_EQ(buffer.getSample(0, i), 0.0f) << rate;
        proc.prepareToPlay(44100.0, 512);  // a sane rate brings the voice back
        for (int b = 0; b < 20; ++b)
            proc.processBlock(buffer, midi);
        EXPECT_GT(buffer.getMagnitude(0, 0, 512), 0.0f) << rate;
    }
}

TEST(Hostile, AnAbsurdSampleIsForgottenWithinATenthOfASecond)
{
    // One sample of 1e30 (finite, but no audio) or of +30 dBFS in a sung
    // note, each voice kind alone: from 100 ms after it the voice is as loud
    // as without it.
    const int rate = 44100, at = rate / 2;
    const auto note = testsignals::harmonictone(220.0, rate, 2 * rate, 0.3);
    for (float voice : {0.0f, 0.5f, 1.0f})
        for (double absurd : {1e30, 31.6}) {
            SCOPED_TRACE(std::to_string(voice) + " " + std::to_string(absurd));
            testsignals::signal out[2];
            // out[0] is a run without the spike and out[1] a run with it, on fresh instances with
            // equal settings, so any difference comes from the spike alone.
            for (int spiked : {0, 1}) {
                auto plugin = load(rate, 512);
                ASSERT_NE(plugin, nullptr);
                const auto &params = plugin->getParameters();
                params[param_voice]->setValueNotifyingHost(voice);
                params[param_blend]->setValueNotifyingHost(1.0f);
                // Voice, Blend 1 and Pitch 13/30 are set through the host before prepareToPlay.
                params[param_pitch]->setValueNotifyingHost(13.0f / 30.0f);  // +7
                plugin->prepareToPlay(rate, 512);
                auto x = note;
                if (spiked)
                    x[at] = absurd;
                out[spiked] = process(*plugin, x, 0, 512);
                plugin->releaseResources();
            }
            EXPECT_TRUE(allfinite(out[1]));
            const int window = rate / 20;
            // Windows of 2205 samples (50 ms) start 4410 samples after the spike, at 26460, and
            // continue while a whole window fits in 88200; each must be within 1 dB of the run
            // without the spike.
            for (int from = at + rate / 10; from + window <= int(note.size()); from += window) {
                const double level = testsignals::rms(out[1].data() + from, window);
                const double without = testsignals::rms(out[0].data() + from, window);
                // The reference level must exceed 0.01 so the dB ratio has a real denominator.
                ASSERT_GT(without, 0.01);
                EXPECT_NEAR(20.0 * std::log10(level / without), 0.0, 1.0) << from;
            }
        }
}
