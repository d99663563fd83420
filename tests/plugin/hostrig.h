// SPDX-License-Identifier: AGPL-3.0-or-later
// Loading the built Mirovane.vst3 through JUCE's own VST3 hosting.
#pragma once

#include "testsignals.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

// JUCE's own Linux plug-in code pumps the message queue with this; the tests
// do the same to deliver what a plug-in posted.
namespace juce::detail {
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
}

namespace hostrig {

// Delivers every message pending now.
inline void pumpmessages()
{
    while (juce::detail::dispatchNextMessageOnSystemQueue(true)) {
    }
}

// Delivers messages as they come, timers' included, for ms milliseconds.
inline void runmessages(int ms)
{
    const auto end = juce::Time::getMillisecondCounter() + juce::uint32(ms);
    while (juce::Time::getMillisecondCounter() < end) {
        pumpmessages();
        juce::Thread::sleep(5);
    }
}

inline juce::File bundle() { return juce::File(MIROVANE_VST3_BUNDLE); }

inline std::unique_ptr<juce::AudioPluginInstance> load(double rate = 44100.0, int block = 512)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile(types, bundle().getFullPathName());
    if (types.isEmpty())
        return nullptr;
    juce::String error;
    auto instance = format.createInstanceFromDescription(*types[0], rate, block, error);
    EXPECT_TRUE(error.isEmpty()) << error;
    return instance;
}

// The plug-in's own bytes inside the state JUCE's host keeps for a VST3.
inline juce::MemoryBlock componentstate(juce::AudioPluginInstance &plugin)
{
    juce::MemoryBlock all;
    plugin.getStateInformation(all);
    auto xml = juce::AudioProcessor::getXmlFromBinary(all.getData(), static_cast<int>(all.getSize()));
    juce::MemoryBlock component;
    if (xml != nullptr)
        if (auto *child = xml->getChildByName("IComponent"))
            component.fromBase64Encoding(child->getAllSubText());
    return component;
}

inline void setcomponentstate(juce::AudioPluginInstance &plugin, const char *text)
{
    juce::XmlElement xml("VST3PluginState");
    juce::MemoryBlock bytes(text, std::strlen(text) + 1);
    xml.createNewChildElement("IComponent")->addTextElement(bytes.toBase64Encoding());
    juce::MemoryBlock all;
    juce::AudioProcessor::copyXmlToBinary(xml, all);
    plugin.setStateInformation(all.getData(), static_cast<int>(all.getSize()));
}

// Runs x through every input channel in blocks; returns output channel ch.
inline testsignals::signal process(juce::AudioPluginInstance &plugin, const testsignals::signal &x, int channel,
                                   int block, const juce::MidiBuffer &firstmidi = {})
{
    const int channels = std::max(plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels());
    testsignals::signal out;
    for (size_t at = 0; at < x.size(); at += static_cast<size_t>(block)) {
        const int n = static_cast<int>(std::min<size_t>(static_cast<size_t>(block), x.size() - at));
        juce::AudioBuffer<float> buffer(channels, n);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < n; ++i)
                buffer.setSample(c, i, static_cast<float>(x[at + static_cast<size_t>(i)]));
        juce::MidiBuffer midi;
        if (at == 0)
            midi = firstmidi;
        plugin.processBlock(buffer, midi);
        for (int i = 0; i < n; ++i)
            out.push_back(buffer.getSample(channel, i));
    }
    return out;
}

}  // namespace hostrig
