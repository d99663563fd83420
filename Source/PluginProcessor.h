// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "dsp/delayline.h"
#include "hostparam.h"
#include "pcontroller.h"
#include "pprojdata/pprojdata.h"
#include "pprojdata/presets.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <memory>

// The host's parameter IDs, one per setting in tag order. Hosts save
// automation under them: they never change.
inline constexpr const char *hostparamids[hostparamcount] = {
    "blend",     "detune",    "pitch",     "key",    "transient", "monostereo", "detect",
    "function",  "voice",     "interval2", "interval3", "interval4", "level1",  "level2",
    "level3",    "level4",    "pan1",      "pan2",   "pan3",      "pan4",       "latency",
    "formant1",  "formant2",  "formant3",  "formant4",  "voicing",   "humanize",  "range",
};

// The object the host talks to: identity, buses, lifecycle, the audio
// callback and the saved state. The settings are the data model's own; each
// is also a host parameter that reads and writes the model's value itself,
// while the state text stays the one saved form.
//
// Real-time contract: processBlock never allocates, locks or waits, whatever
// the settings, the host or the editor do. Buffers are sized on the set-up
// thread (construction, prepareToPlay); a re-initialisation at the same rate
// only clears them; a block longer than announced runs in pieces; settings
// arrive through atomics. The allocation test holds it. The one call into
// the framework is the latency, on the block after the settings moved it.
class QuendaAudioProcessor : public juce::AudioProcessor, private phostlink {
public:
    QuendaAudioProcessor();
    ~QuendaAudioProcessor() override;

    const juce::String getName() const override { return "Mirovane"; }
    void prepareToPlay(double newrate, int maxblock) override;
    void releaseResources() override {}
    void processBlock(juce::AudioBuffer<float> &buffer, juce::MidiBuffer &midi) override;
    bool isBusesLayoutSupported(const BusesLayout &layouts) const override;

    //==============================================================================
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }
    juce::AudioProcessorEditor *createEditor() override;
    bool hasEditor() const override { return true; }

    //==============================================================================
    // The programs are the factory presets. The one chosen last is not part
    // of the saved state: the settings it set are.
    int getNumPrograms() override { return presetcount; }
    int getCurrentProgram() override { return program.load(std::memory_order_acquire); }
    void setCurrentProgram(int n) override;
    const juce::String getProgramName(int n) override;
    void changeProgramName(int, const juce::String &) override {}

    //==============================================================================
    void getStateInformation(juce::MemoryBlock &dest) override;
    void setStateInformation(const void *data, int size) override;

    pprojdata proj;
    pcontroller controller;
    std::array<phostparam *, hostparamcount> hostparams{};
    double samplerate = 44100.0;
    pkComponentE editorlink;  // the open editor, null while none is open
    std::unique_ptr<double[]> inbuf0, inbuf1, outbuf0, outbuf1;
    std::unique_ptr<double[]> heard0, heard1;  // the input as the voices hear it
    int bufsize = 0;
    // The dry signal's wait for the voices when Latency is Aligned, per
    // channel; sized for the longest voice latency at the rate.
    pdelayline drydelay[2];
    static constexpr int defaultblock = 1024;
    std::atomic<int> program{0};  // the program chosen last, from whichever thread
    std::atomic_flag tellinglatency = ATOMIC_FLAG_INIT;  // a thread is telling the host the latency

private:
    void sizebuffers(int n);
    void processpiece(juce::AudioBuffer<float> &buffer, int at, int n);
    void addhostparams();
    // Settings that all changed at once (a restore, a program) shown by the
    // open editor: at once on the message thread, else on its timer.
    void showsettings();
    // Tells the host the latency the settings give, when it moved: at the
    // block after a change, and wherever a host reads it at once (after
    // preparing, a restore, a program, an edit in the editor).
    void updatelatency();
    void sizedelays();

    void begingesture(int tag) override { hostparams[size_t(tag)]->beginChangeGesture(); }
    void hostchange(int tag) override;
    void endgesture(int tag) override { hostparams[size_t(tag)]->endChangeGesture(); }

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(QuendaAudioProcessor)
};
