// SPDX-License-Identifier: AGPL-3.0-or-later
// The renderer's command line: the files and the settings to render with.
#pragma once

#include <juce_core/juce_core.h>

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

struct RenderOptions {
    juce::File input, output, plot, midi;
    bool hasstate = false;
    juce::MemoryBlock state;
    // Settings in command-line order (option name, value), so the last one wins.
    std::vector<std::pair<juce::String, juce::String>> settings;
    int block = 256;
    int bits = 0;  // 0 keeps the input's
    bool printstate = false;
    bool help = false;
};

RenderOptions parseCommandLine(const juce::StringArray &args);

// The saved state first, then the single settings over it.
void applySettings(QuendaAudioProcessor &proc, const RenderOptions &options);

juce::String helpText(const QuendaAudioProcessor &proc);

// The current text of menu setting tag (Pitch, Key, ...).
juce::String menuText(const QuendaAudioProcessor &proc, int tag);
