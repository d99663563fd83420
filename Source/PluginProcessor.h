// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "pcontroller.h"
#include "dsp/delayline.h"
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
    "formant1",  "formant2",  "formant3",  "formant4",
};

// The object the host talks to: identity, buses, lifecycle, the audio
// callback and the saved state. The settings are the data model's own; each
// is also a host parameter, which mirrors it both ways, while the state text
// stays the one saved form.
//
// Real-time contract: processBlock never allocates, locks or waits, whatever
// the settings, the host or the editor do. Buffers are sized on the set-up
// thread (construction, prepareToPlay); a re-initialisation at the same rate
// only clears them; a block longer than announced runs in pieces; settings
// arrive through atomics. The allocation test holds it.
class QuendaAudioProcessor : public juce::AudioProcessor, private phostlink, private juce::Timer {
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

    // The host values a thread last took into the data model.
    using hostseen = std::array<float, hostparamcount>;
    // Host automation into the data model, through the same set-value rule
    // as the editor: each host value that moved since this thread last looked.
    // Polled at each block (and editor tick, with its own record): no
    // listener lock, no allocation on the audio thread, and a value the
    // model got first (editor, restore) is not taken back from a host value
    // not yet updated.
    void pullhostvalues(hostseen &seen);

    pprojdata proj;
    pcontroller controller;
    std::array<juce::RangedAudioParameter *, hostparamcount> hostparams{};
    hostseen audioseen{}, editorseen{};
    double samplerate = 44100.0;
    pkComponentE editorlink;  // the open editor, null while none is open
    std::unique_ptr<double[]> inbuf0, inbuf1, outbuf0, outbuf1;
    int bufsize = 0;
    // The dry signal's wait for the voices when Latency is Aligned, per
    // channel; sized for the longest voice latency at the rate.
    pdelayline drydelay[2];
    static constexpr int defaultblock = 1024;
    std::atomic<int> program{0};  // the program chosen last, from whichever thread

private:
    void sizebuffers(int n);
    void processpiece(juce::AudioBuffer<float> &buffer, int at, int n);
    void addhostparams();
    // Settings that all changed at once (a restore, a program) shown by the
    // open editor: at once on the message thread, else on its timer.
    void showsettings();
    // A restored state into the host's values, silently: a restore is not a
    // user's edit.
    void pushhostvalues();
    // Tells the host the latency the settings give, when it moved (message
    // thread, or the set-up thread while the audio is stopped).
    void updatelatency();
    void sizedelays();
    void timerCallback() override { updatelatency(); }

    void begingesture(int tag) override { hostparams[size_t(tag)]->beginChangeGesture(); }
    void hostchange(int tag) override;
    void endgesture(int tag) override { hostparams[size_t(tag)]->endChangeGesture(); }

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(QuendaAudioProcessor)
};
