// SPDX-License-Identifier: AGPL-3.0-or-later
// The message thread and the audio thread share the data model without locks.
// Run under ThreadSanitizer this is the race check; in any build it shows that
// neither side loses a change.
#include "PluginEditor.h"
#include "testsignals.h"

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>

TEST(Threads, MessageThreadHammersWhileAudioRuns)
{
    QuendaAudioProcessor proc;
    proc.controller.openaddress = [](const char *) {};
    proc.prepareToPlay(44100.0, 256);
    std::unique_ptr<juce::AudioProcessorEditor> editor(proc.createEditor());

    std::atomic<bool> stop{false};
    std::atomic<int> blocks{0};
    std::thread audio([&] {
        const auto x = testsignals::harmonictone(220.0, 44100.0, 256, 0.5);
        juce::AudioBuffer<float> buffer(2, 256);
        juce::MidiBuffer midi;
        midi.addEvent(juce::MidiMessage::noteOn(1, 64, 0.5f), 0);
        while (!stop.load()) {
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 256; ++i)
                    buffer.setSample(c, i, static_cast<float>(x[static_cast<size_t>(i)]));
            proc.processBlock(buffer, midi);
            ++blocks;
        }
    });

    std::mt19937 random(7);
    const char *states[] = {"0.500,0.500,0.033,0.000,1.000,0.000,0.000,0.000", "1,0,1", "0.2,0.9,0.6,0.3,0,1,1,0.5",
                            ""};
    while (blocks.load() < 400) {
        const int tag = static_cast<int>(random() % 8);
        proc.controller.blevent(tag, tag < 2 ? static_cast<float>(random() % 1000) / 1000.0f
                                             : static_cast<float>(random() % 31));
        if (random() % 16 == 0) {
            const char *state = states[random() % 4];
            proc.setStateInformation(state, static_cast<int>(std::strlen(state)));
        }
        proc.controller.idle();
        juce::MemoryBlock saved;
        proc.getStateInformation(saved);
        std::this_thread::yield();
    }

    // A change made now is served by the next block, whatever came before.
    proc.controller.blevent(param_function, 0.0f);
    proc.controller.blevent(param_pitch, 18.0f);
    const int seen = blocks.load();
    while (blocks.load() < seen + 3)
        std::this_thread::yield();
    stop = true;
    audio.join();
    EXPECT_EQ(proc.proj.engines[0].mode, pfxmode_fixed);
    EXPECT_EQ(proc.proj.engines[0].semitones, 12);
}
