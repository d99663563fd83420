// SPDX-License-Identifier: AGPL-3.0-or-later
// The renderer's command line: the files and the settings to render with.
#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

class QuendaAudioProcessor;

// One line for the user. A bad command line exits with 2, a failed run with 1.
class RenderError : public std::runtime_error {
public:
    explicit RenderError(const juce::String &message, int code = 1)
        : std::runtime_error(message.toStdString()), exitcode(code)
    {
    }

    int exitcode;
};

// What --bits accepts.
constexpr int bitdepths[] = {16, 24, 32};

// "-" for INPUT or OUTPUT: standard input or output.
inline const juce::String standardstream = "-";

struct RenderOptions {
    juce::String input, output;  // as given: a path or standardstream
    juce::File plot, midi;
    std::optional<juce::MemoryBlock> state;
    int preset = -1;  // the factory preset the settings start from; -1 for none
    // Settings in command-line order (option name, value), so the last one
    // wins; all of them over the state or the preset, wherever it was given.
    std::vector<std::pair<juce::String, juce::String>> settings;
    int block = 256;
    int bits = 0;       // 0 keeps the input's
    double gain = 0.0;  // dB, on the output
    bool printstate = false;
    bool quiet = false;
    bool help = false;
    bool version = false;
    bool listpresets = false;
};

RenderOptions parseCommandLine(const juce::StringArray &args);

// A path from the command line, relative to the working folder.
juce::File fileArgument(const juce::String &path);

// The saved state or the preset first, then the single settings over it.
void applySettings(QuendaAudioProcessor &proc, const RenderOptions &options);

// A stereo file is rendered per channel unless the command line chose the
// channel handling itself (--mono, --stereo, a saved state or a preset that
// sets it): the plug-in's default, Mono, would give both outputs the left
// channel alone.
void chooseChannelHandling(QuendaAudioProcessor &proc, const RenderOptions &options, int channels);

// One line for each setting on the command line that cannot be heard in
// this render with the others as they ended up: why, and what it needs.
juce::StringArray unheardSettings(const QuendaAudioProcessor &proc, const RenderOptions &options, int channels);

juce::String helpText(const QuendaAudioProcessor &proc);

// The current text of menu setting tag (Pitch, Key, ...).
juce::String menuText(const QuendaAudioProcessor &proc, int tag);
