// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "pcontroller.h"
#include "pprojdata/pprojdata.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

// The object the host talks to: identity, buses, lifecycle, the audio
// callback and the saved state. The settings are the data model's own and are
// not registered with the host; they reach it only inside the saved state.
class QuendaAudioProcessor : public juce::AudioProcessor {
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
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram(int) override {}
    const juce::String getProgramName(int) override { return {}; }
    void changeProgramName(int, const juce::String &) override {}

    //==============================================================================
    void getStateInformation(juce::MemoryBlock &dest) override;
    void setStateInformation(const void *data, int size) override;

    pprojdata proj;
    pcontroller controller;
    double samplerate = 44100.0;
    pkComponentE editorlink;
    std::unique_ptr<double[]> inbuf0, inbuf1, outbuf0, outbuf1;
    int bufsize = 0;

private:
    void growbuffers(int n);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(QuendaAudioProcessor)
};
