// SPDX-License-Identifier: AGPL-3.0-or-later
// Speed through the plug-in as a host runs it: the built Mirovane.vst3 loaded
// by JUCE's VST3 hosting on a mono track at 44.1 kHz, blocks of 512, beside
// the field comparison's SoundTouch fed the same blocks in the same run, one
// SoundTouch for each voice. One, two and four voices of each kind: +7, then
// +4, +12 and -5. Prints a Markdown table, seconds of audio per second of CPU
// time, best of a few rounds, on a harmonic tone and on white noise, with
// each voice count's cost against one voice of the same kind; writes it and
// a chart of it as MVG into the folder given (default: the working folder).
// A second argument names another Mirovane.vst3 to measure instead of this
// build's.
#include "chart.h"
#include "shifters.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <ctime>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <sstream>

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

std::unique_ptr<juce::AudioPluginInstance> loadplugin(const juce::String &bundle, const std::string &state)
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
    juce::MemoryBlock bytes(state.c_str(), state.size() + 1);
    xml.createNewChildElement("IComponent")->addTextElement(bytes.toBase64Encoding());
    juce::MemoryBlock all;
    juce::AudioProcessor::copyXmlToBinary(xml, all);
    plugin->setStateInformation(all.getData(), int(all.getSize()));
    plugin->prepareToPlay(rate, block);
    return plugin;
}

// The intervals of voices 1 to 4, and their fields in the saved state: Pitch
// entry / 30, Interval entry / 31.
constexpr int intervals[] = {7, 4, 12, -5};
constexpr const char *pitchfield = "0.433";
constexpr const char *intervalfields[] = {"0.355", "0.613", "0.774"};
constexpr int voicecounts[] = {1, 2, 4};

// Blend 0.5, the rest as the plug-in starts; the voice kind, and the
// further voices' intervals at 0 dB in the centre.
std::string stateof(const char *kind, int voices)
{
    std::ostringstream s;
    s << "0.500,0.500," << pitchfield << ",0.000,1.000,0.000,0.000,0.000," << kind;
    for (int k = 1; k < 4; ++k)
        s << ',' << (k < voices ? intervalfields[k - 1] : "0.000");
    s << ",0.940,0.940,0.940,0.940,0.500,0.500,0.500,0.500";
    return s.str();
}

struct contender {
    std::string name;
    int voices;
    std::function<processor()> make;  // a fresh instance for each run
};

}  // namespace

int main(int argc, char **argv)
{
    const std::string out = argc > 1 ? argv[1] : ".";
    const juce::String bundle = argc > 2 ? argv[2] : MIROVANE_VST3_BUNDLE;
    const juce::ScopedJuceInitialiser_GUI framework;

    const struct {
        const char *name;
        const char *field;
    } kinds[] = {{"Classic", "0.000"}, {"Exact", "0.500"}, {"Natural", "1.000"}};
    std::vector<contender> contenders;
    for (const auto &kind : kinds)
        for (int voices : voicecounts)
            contenders.push_back({std::string("Mirovane ") + kind.name + " (VST3)", voices,
                                  [state = stateof(kind.field, voices), bundle]() -> processor {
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
            for (int voices : voicecounts)
                contenders.push_back({"SoundTouch", voices, [&c, voices]() -> processor {
                                          std::vector<std::shared_ptr<field::shifter>> shifters;
                                          for (int k = 0; k < voices; ++k)
                                              shifters.push_back(c.make(intervals[k]));
                                          auto input = std::make_shared<audio>();
                                          auto ready = std::make_shared<audio>();
                                          // Each on the same block; what is ready
                                          // is taken and dropped, as a host would
                                          // play it.
                                          return [shifters, input, ready](float *x, int n) {
                                              input->assign(x, x + n);
                                              for (const auto &s : shifters) {
                                                  ready->clear();
                                                  s->process(input->data(), n, *ready);
                                              }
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

    std::ostringstream md;
    md << "Through the host: seconds of audio per second of CPU time, mono, 44.1 kHz, blocks of " << block
       << ", best of " << rounds << " rounds over " << seconds
       << " s. Voice 1 at +7, voices 2 to 4 at +4, +12 and -5; SoundTouch runs one instance per voice. The cost is"
          " the CPU time against one voice of the same engine.\n\n"
       << "| engine | voices | harmonic tone, x real time | noise, x real time | cost, tone | cost, noise |\n"
       << "|---|---:|---:|---:|---:|---:|\n";
    field::panel speed{"x real time, harmonic tone (higher is faster)", {}, {}, {}, true};
    for (int voices : voicecounts)
        speed.groups.push_back(std::to_string(voices) + (voices == 1 ? " voice" : " voices"));
    speed.values.assign(std::size(voicecounts), {});
    size_t single = 0;
    for (size_t c = 0; c < contenders.size(); ++c) {
        const contender &k = contenders[c];
        if (k.voices == 1) {
            single = c;
            speed.series.push_back(k.name);
        }
        md << "| " << k.name << " | " << k.voices << " | " << int(seconds / pitchedcpu[c] + 0.5) << " | "
           << int(seconds / noisecpu[c] + 0.5) << " | " << field::fixed(pitchedcpu[c] / pitchedcpu[single], 2)
           << " | " << field::fixed(noisecpu[c] / noisecpu[single], 2) << " |\n";
        const size_t group = size_t(std::find(std::begin(voicecounts), std::end(voicecounts), k.voices) -
                                    std::begin(voicecounts));
        speed.values[group].push_back(seconds / pitchedcpu[c]);
    }
    std::cout << md.str();
    std::ofstream(out + "/host.md") << md.str();
    std::ofstream(out + "/host.mvg") << field::drawmvg({speed}, 1, 900, 420);
    return 0;
}
