// SPDX-License-Identifier: AGPL-3.0-or-later
#include "PluginProcessor.h"

QuendaAudioProcessor::QuendaAudioProcessor()
    : AudioProcessor(BusesProperties()
                         .withInput("Input", juce::AudioChannelSet::stereo(), true)
                         .withOutput("Output", juce::AudioChannelSet::stereo(), true))
{
}

bool QuendaAudioProcessor::isBusesLayoutSupported(const BusesLayout &layouts) const
{
    const auto out = layouts.getMainOutputChannelSet();
    if (out != juce::AudioChannelSet::mono() && out != juce::AudioChannelSet::stereo())
        return false;
    return layouts.getMainInputChannelSet() == out;
}

juce::AudioProcessorEditor *QuendaAudioProcessor::createEditor()
{
    auto *editor = new juce::GenericAudioProcessorEditor(*this);
    editor->setSize(600, 400);
    return editor;
}

juce::AudioProcessor *JUCE_CALLTYPE createPluginFilter()
{
    return new QuendaAudioProcessor();
}
