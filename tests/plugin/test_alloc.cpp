// SPDX-License-Identifier: AGPL-3.0-or-later
// The audio callback must not allocate once it is running: counts every
// operator new made on the calling thread while counting is switched on.
#include "PluginProcessor.h"
#include "testsignals.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define MIROVANE_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define MIROVANE_SANITIZED 1
#endif
#endif

#ifndef MIROVANE_SANITIZED  // the sanitizers bring their own allocator

namespace {
thread_local bool counting = false;
thread_local long allocations = 0;

void *allocate(std::size_t size)
{
    if (counting)
        ++allocations;
    if (void *p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
}  // namespace

// Never inlined: valgrind replaces these by name, and a delete inlined into a
// call to free beside its own new would look like a mismatched pair to it.
#define REPLACED __attribute__((noinline))
REPLACED void *operator new(std::size_t size) { return allocate(size); }
REPLACED void *operator new[](std::size_t size) { return allocate(size); }
REPLACED void operator delete(void *p) noexcept { std::free(p); }
REPLACED void operator delete[](void *p) noexcept { std::free(p); }
REPLACED void operator delete(void *p, std::size_t) noexcept { std::free(p); }
REPLACED void operator delete[](void *p, std::size_t) noexcept { std::free(p); }

TEST(Allocation, BlocksAllocateNothingWhateverTheSettingsDo)
{
    struct Row { const char *state; const char *what; };
    const Row rows[] = {
        {"0.5,0.5,0.033,0,1,0,0,0", "harmony, mono"},
        {"1,0.7,0.6,0,0,1,0,0", "+12 detuned, stereo"},
        {"0.5,0.5,0.2,0,1,0,0,1", "keyboard force"},
        {"0.5,0.5,0.033,0,1,1,0,0,0.5", "harmony, stereo, exact"},
        {"1,0.3,0.9,0,1,0,0,0,1", "-12 detuned, natural"},
        {"0.5,0.5,0.2,0,1,1,0,2,1", "keyboard force, stereo, natural"},
        {"0.5,0.5,0.2,0,1,0,0,1,0,0.452,0.226,0.613,0.94,0.82,0.5,1,0.5,0,1,0.25", "force chord, four voices"},
        {"0.5,0.5,0.033,0,1,1,0,0,1,0.452,0.226,0,0.94,0.82,0.5,1,0.5,0,1,0.25", "three natural voices, stereo"},
        {"0.5,0.5,0.4,0,1,0,0,0,0.5,0.032,0.613,0.1,0.7,0.82,0.5,1,0.2,0,1,0.25", "four exact voices, mono"},
        {"0.5,0.5,0.033,0,1,1,0,0,1,0.452,0.226,0,0.94,0.82,0.5,1,0.5,0,1,0.25,0,0,0.625,0.333,1,0",
         "three natural voices, formants moved, stereo"},
    };
    for (const Row &r : rows) {
        QuendaAudioProcessor proc;
        // Prepared in the range with the shortest lengths: the others must
        // fit without allocating.
        proc.getParameters()[param_range]->setValue(1.0f);
        proc.prepareToPlay(48000.0, 512);
        proc.setStateInformation(r.state, static_cast<int>(std::strlen(r.state)));
        const auto tone = testsignals::harmonictone(196.0, 48000.0, 512, 0.5);
        const auto noise = testsignals::noise(512, 0.5);
        juce::AudioBuffer<float> buffer(2, 512);
        juce::MidiBuffer midi, chord, release;
        midi.addEvent(juce::MidiMessage::noteOn(1, 67, 0.7f), 3);
        midi.addEvent(juce::MidiMessage::pitchWheel(1, 9000), 100);
        // Notes that come and go, so that the keyboard-force voices do too.
        chord.addEvent(juce::MidiMessage::noteOn(1, 60, 0.7f), 10);
        chord.addEvent(juce::MidiMessage::noteOn(1, 64, 0.7f), 20);
        release.addEvent(juce::MidiMessage::noteOff(1, 64), 30);
        release.addEvent(juce::MidiMessage::noteOff(1, 60), 40);
        auto fill = [&](int block) {
            const auto &x = block % 7 < 5 ? tone : noise;
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 512; ++i)
                    buffer.setSample(c, i, static_cast<float>(x[static_cast<size_t>(i)]));
        };
        juce::AudioBuffer<float> longer(2, 2048);
        longer.clear();
        fill(0);
        proc.processBlock(buffer, midi);  // serves the restore

        // What the message thread does is not counted (it may allocate); the
        // blocks that serve it are.
        auto offaudio = [&](auto &&change) {
            counting = false;
            change();
            counting = true;
        };
        allocations = 0;
        counting = true;
        for (int block = 1; block < 240; ++block) {
            fill(block);
            if (block >= 20 && block < 60) {
                // Host automation, as a host writes it before each block.
                proc.getParameters()[param_pitch]->setValue(float(block % 31) / 30.0f);
                proc.getParameters()[param_blend]->setValue(float(block % 11) / 10.0f);
            }
            if (block >= 60 && block < 100) {
                // The further voices switched on and off, retuned, levelled,
                // panned and their formants moved.
                proc.getParameters()[param_interval2 + block % 3]->setValue(float(block % 32) / 31.0f);
                proc.getParameters()[param_level1 + block % 4]->setValue(float(block % 9) / 8.0f);
                proc.getParameters()[param_pan1 + block % 4]->setValue(float(block % 5) / 4.0f);
                proc.getParameters()[param_formant1 + block % 4]->setValue(float(block % 11) / 10.0f);
            }
            // The dry signal's wait switched on and off while the voice changes.
            if (block >= 100 && block < 200 && block % 7 == 0)
                proc.getParameters()[param_latency]->setValue(float(block / 7 % 2));
            // Humanize turned while the voices sing.
            if (block >= 50 && block < 250 && block % 9 == 0)
                proc.getParameters()[param_humanize]->setValue(float(block % 4) / 3.0f);
            // The range moved: every voice starts afresh at new lengths.
            if (block >= 30 && block < 260 && block % 11 == 0)
                proc.getParameters()[param_range]->setValue(float(block / 11 % 3) / 2.0f);
            // The keyboard voicing moved while notes come and go.
            if (block >= 100 && block < 200 && block % 5 == 0)
                proc.getParameters()[param_voicing]->setValue(float(block / 5 % 3) / 2.0f);
            proc.processBlock(buffer, block % 13 == 0 ? chord : block % 13 == 6 ? release : midi);
            // A host that sends more than it announced.
            if (block == 200)
                proc.processBlock(longer, midi);
            // Editor edits, each served by the next block: detune moves
            // (re-initialisations once a refresh has run), a new interval,
            // "Mono" to "Stereo", new voices, every factory preset in turn
            // and a state restore.
            if (block % 10 == 5)
                offaudio([&] { proc.controller.blevent(param_detune, float(block % 7) / 7.0f); });
            if (block == 100)
                offaudio([&] { proc.controller.blevent(param_pitch, 10.0f); });
            if (block == 110)
                offaudio([&] { proc.controller.blevent(param_monostereo, 1.0f); });
            if (block == 130 || block == 160)
                offaudio([&] { proc.controller.blevent(param_voice, float(block / 30 % 3)); });
            if (block >= 165 && block - 165 < presetcount)
                offaudio([&] { proc.setCurrentProgram(block - 165); });
            if (block == 190)
                offaudio([&] { proc.setStateInformation(r.state, int(std::strlen(r.state))); });
        }
        counting = false;
        EXPECT_EQ(allocations, 0) << r.what;
    }

    // The counter itself sees an allocation.
    allocations = 0;
    counting = true;
    ::operator delete(::operator new(16));
    counting = false;
    EXPECT_EQ(allocations, 1);
}

#endif
