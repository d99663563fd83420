// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "PluginProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

// Holds the editor to whole percents of its 100 % size, from 100 to 200 %, at
// its aspect ratio: each size has pictures drawn for it.
class pscaleconstrainer : public juce::ComponentBoundsConstrainer {
public:
    pscaleconstrainer(int width, int height);

    void checkBounds(juce::Rectangle<int> &bounds, const juce::Rectangle<int> &previous,
                     const juce::Rectangle<int> &limits, bool top, bool left, bool bottom, bool right) override;

    // The editor's size at percent, and the percent nearest a width.
    juce::Rectangle<int> sizeat(int percent) const;
    int percentat(int width) const;
    // The largest percent, down to 100, at which the editor fits into area.
    int fitting(int percent, juce::Rectangle<int> area) const;

    static constexpr int smallest = 100;
    static constexpr int largest = 200;

private:
    int basewidth;
    int baseheight;
};

// The window of the panel and the voices' tray, resizable from 100 to 200 %.
// It draws nothing itself: the controller puts the controls into it, lays
// them out at its size and takes their events, and a timer drives the
// controller's idle routine.
class QuendaAudioProcessorEditor : public juce::AudioProcessorEditor, public juce::Timer {
public:
    explicit QuendaAudioProcessorEditor(QuendaAudioProcessor &owner);
    ~QuendaAudioProcessorEditor() override;

    void paint(juce::Graphics &) override {}
    void resized() override;
    void timerCallback() override;

    pcontroller *controller;
    QuendaAudioProcessor &processor;
    pscaleconstrainer constrainer;
    juce::TooltipWindow tooltips{nullptr, 700};

private:
    // The editor's size in percent, as kept with the session.
    int keptpercent() const;
    void keep(int percent);

    bool opened = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(QuendaAudioProcessorEditor)
};
