// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "PluginProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The fixed 600 x 570 window: the panel and the voices' tray. It draws nothing itself: the controller puts
// the controls into it and takes their events, and a timer drives the
// controller's idle routine.
class QuendaAudioProcessorEditor : public juce::AudioProcessorEditor, public juce::Timer {
public:
    explicit QuendaAudioProcessorEditor(QuendaAudioProcessor &owner);
    ~QuendaAudioProcessorEditor() override;

    void paint(juce::Graphics &) override {}
    void resized() override {}
    void timerCallback() override;

    pcontroller *controller;
    QuendaAudioProcessor &processor;
    juce::TooltipWindow tooltips{nullptr, 700};

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(QuendaAudioProcessorEditor)
};
