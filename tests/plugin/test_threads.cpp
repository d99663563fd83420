// SPDX-License-Identifier: AGPL-3.0-or-later
// The message thread and the audio thread share the data model without locks.
// Run under ThreadSanitizer these are the race checks; in any build they show
// that neither side loses a change.
#include "PluginEditor.h"
#include "testsignals.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <random>
#include <thread>

namespace {

// A processor with its editor open and an audio thread running blocks of a
// tone through it until the fixture goes; host does what a host does before
// each block.
struct AudioRunning {
    explicit AudioRunning(std::function<void(QuendaAudioProcessor &)> host = {})
    {
        proc.controller.openaddress = [](const char *) {};
        proc.prepareToPlay(44100.0, 256);
        editor.reset(proc.createEditor());
        audio = std::thread([this, host] {
            const auto x = testsignals::harmonictone(220.0, 44100.0, 256, 0.5);
            juce::AudioBuffer<float> buffer(2, 256);
            juce::MidiBuffer midi;
            midi.addEvent(juce::MidiMessage::noteOn(1, 64, 0.5f), 0);
            while (!stop.load()) {
                if (host)
                    host(proc);
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < 256; ++i)
                        buffer.setSample(c, i, static_cast<float>(x[static_cast<size_t>(i)]));
                proc.processBlock(buffer, midi);
                for (int i = 0; i < 256; ++i)
                    if (!std::isfinite(buffer.getSample(0, i)))
                        finite = false;
                ++blocks;
            }
        });
    }
    ~AudioRunning() { halt(); }

    void halt()
    {
        stop = true;
        if (audio.joinable())
            audio.join();
    }

    QuendaAudioProcessor proc;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    std::atomic<bool> stop{false}, finite{true};
    std::atomic<int> blocks{0};
    std::thread audio;
};

}  // namespace

TEST(Threads, MessageThreadHammersWhileAudioRuns)
{
    AudioRunning run;
    QuendaAudioProcessor &proc = run.proc;
    std::mt19937 random(7);
    const char *states[] = {"0.500,0.500,0.033,0.000,1.000,0.000,0.000,0.000", "1,0,1", "0.2,0.9,0.6,0.3,0,1,1,0.5",
                            ""};
    while (run.blocks.load() < 400) {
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
    const int seen = run.blocks.load();
    while (run.blocks.load() < seen + 3)
        std::this_thread::yield();
    run.halt();
    EXPECT_EQ(proc.proj.engines[0].rule().mode, pfxmode_fixed);
    EXPECT_EQ(proc.proj.engines[0].rule().semitones, 12);
}

// Host automation on the audio thread, editor edits, restores and program
// changes on the message thread, all at once.
TEST(Threads, AutomationEditorAndRestoresAtOnce)
{
    std::mt19937 automation(3);
    AudioRunning run([&automation](QuendaAudioProcessor &proc) {
        // Pitch and Blend every block, something else now and then.
        const auto &params = proc.getParameters();
        params[param_pitch]->setValue(float(automation() % 31) / 30.0f);
        params[param_blend]->setValue(float(automation() % 101) / 100.0f);
        if (automation() % 8 == 0)
            params[int(automation() % hostparamcount)]->setValue(float(automation() % 101) / 100.0f);
    });
    QuendaAudioProcessor &proc = run.proc;
    std::mt19937 random(9);
    const char *states[] = {"0.500,0.500,0.033,0.000,1.000,0.000,0.000,0.000", "0.2,0.9,0.6,0.3,0,1,1,0.5,1",
                            "1,0,1,0,0,0,0,0,0.5"};
    while (run.blocks.load() < 400) {
        const int tag = int(random() % paramcount);
        proc.controller.blevent(tag, tag < 2 ? float(random() % 1000) / 1000.0f : float(random() % 31));
        if (random() % 16 == 0) {
            const char *state = states[random() % 3];
            proc.setStateInformation(state, int(std::strlen(state)));
        }
        if (random() % 16 == 1)
            proc.setCurrentProgram(int(random() % unsigned(presetcount)));
        proc.controller.idle();
        std::this_thread::yield();
    }
    run.halt();
    EXPECT_TRUE(run.finite.load());
}
