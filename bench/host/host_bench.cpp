// SPDX-License-Identifier: AGPL-3.0-or-later
// Speed through the plug-in as a host runs it: the built Mirovane.vst3 loaded
// by JUCE's VST3 hosting on a mono track at 44.1 kHz, blocks of 512, shifting
// +7, beside the field comparison's SoundTouch fed the same blocks in the
// same run. Prints a
// Markdown table: seconds of audio per second of CPU time, best of a few
// rounds, on a harmonic tone and on white noise. An argument names another
// Mirovane.vst3 to measure instead of this build's.
#include "shifters.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <ctime>
#include <functional>
#include <iostream>
#include <memory>

namespace {

constexpr double rate = 44100.0;
constexpr int block = 512;
constexpr double seconds = 20.0;
constexpr int rounds = 5;

using field::audio;
using processor = std::function<void(float *, int)>;

// CPU seconds for the whole signal through process, block by block.
double cpuseconds(const processor &process, const audio &x)
{
    audio buffer(block);
    const std::clock_t start = std::clock();
    for (size_t at = 0; at + block <= x.size(); at += block) {
        std::copy_n(x.begin() + long(at), block, buffer.begin());
        process(buffer.data(), block);
    }
    return double(std::clock() - start) / CLOCKS_PER_SEC;
}

std::unique_ptr<juce::AudioPluginInstance> loadplugin(const juce::String &bundle, const char *state)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile(types, bundle);
    if (types.isEmpty())
        return nullptr;
    juce::String error;
    auto plugin = format.createInstanceFromDescription(*types[0], rate, block, error);
    if (plugin == nullptr)
        return nullptr;
    juce::AudioProcessor::BusesLayout mono;
    mono.inputBuses.add(juce::AudioChannelSet::mono());
    mono.outputBuses.add(juce::AudioChannelSet::mono());
    if (!plugin->setBusesLayout(mono))
        return nullptr;
    // The plug-in's state inside the host's wrapper for a VST3.
    juce::XmlElement xml("VST3PluginState");
    juce::MemoryBlock bytes(state, std::strlen(state) + 1);
    xml.createNewChildElement("IComponent")->addTextElement(bytes.toBase64Encoding());
    juce::MemoryBlock all;
    juce::AudioProcessor::copyXmlToBinary(xml, all);
    plugin->setStateInformation(all.getData(), int(all.getSize()));
    plugin->prepareToPlay(rate, block);
    return plugin;
}

struct contender {
    const char *name;
    std::function<processor()> make;  // a fresh instance for each run
};

}  // namespace

int main(int argc, char **argv)
{
    const juce::String bundle = argc > 1 ? argv[1] : MIROVANE_VST3_BUNDLE;
    const juce::ScopedJuceInitialiser_GUI framework;

    // Pitch +7, Blend 0.5, the rest as the plug-in starts; then the voice.
    const struct {
        const char *name;
        const char *state;
    } voices[] = {
        {"Mirovane Classic (VST3)", "0.500,0.500,0.433,0.000,1.000,0.000,0.000,0.000"},
        {"Mirovane Exact (VST3)", "0.500,0.500,0.433,0.000,1.000,0.000,0.000,0.000,0.500"},
        {"Mirovane Natural (VST3)", "0.500,0.500,0.433,0.000,1.000,0.000,0.000,0.000,1.000"},
    };
    std::vector<contender> contenders;
    for (const auto &v : voices)
        contenders.push_back({v.name, [state = v.state, bundle]() -> processor {
                                  std::shared_ptr<juce::AudioPluginInstance> plugin = loadplugin(bundle, state);
                                  if (plugin == nullptr) {
                                      std::cerr << "cannot load " << bundle << '\n';
                                      std::exit(1);
                                  }
                                  auto midi = std::make_shared<juce::MidiBuffer>();
                                  return [plugin, midi](float *x, int n) {
                                      float *channels[] = {x};
                                      juce::AudioBuffer<float> buffer(channels, 1, n);
                                      plugin->processBlock(buffer, *midi);
                                  };
                              }});
    for (const field::contender &c : field::contenders())
        if (c.name == "SoundTouch")
            contenders.push_back({"SoundTouch", [&c]() -> processor {
                                      std::shared_ptr<field::shifter> s = c.make(7);
                                      auto out = std::make_shared<audio>();
                                      // What is ready is taken and dropped, as
                                      // a host would play it.
                                      return [s, out](float *x, int n) {
                                          out->clear();
                                          s->process(x, n, *out);
                                      };
                                  }});

    const int n = int(seconds * rate);
    const audio pitched = field::tofloat(testsignals::harmonictone(220.0, rate, n, 0.5));
    const audio noise = field::tofloat(testsignals::noise(n));
    std::vector<double> pitchedcpu(contenders.size(), HUGE_VAL), noisecpu(contenders.size(), HUGE_VAL);
    // Rounds rather than repeats in a row, so that a burst of load elsewhere
    // hits every contender alike.
    for (int round = 0; round < rounds; ++round)
        for (size_t c = 0; c < contenders.size(); ++c) {
            pitchedcpu[c] = std::min(pitchedcpu[c], cpuseconds(contenders[c].make(), pitched));
            noisecpu[c] = std::min(noisecpu[c], cpuseconds(contenders[c].make(), noise));
        }

    std::cout << "Through the host: seconds of audio per second of CPU time, mono, 44.1 kHz, blocks of " << block
              << ", +7 semitones, best of " << rounds << " rounds over " << seconds << " s.\n\n"
              << "| engine | harmonic tone, x real time | noise, x real time |\n|---|---:|---:|\n";
    for (size_t c = 0; c < contenders.size(); ++c)
        std::cout << "| " << contenders[c].name << " | " << int(seconds / pitchedcpu[c] + 0.5) << " | "
                  << int(seconds / noisecpu[c] + 0.5) << " |\n";
    return 0;
}
