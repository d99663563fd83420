// SPDX-License-Identifier: AGPL-3.0-or-later
// The audio at both ends of a render: the input as far as it really goes,
// and the output's format, sample type and writer.
#pragma once

#include "interrupt.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

// A file the run reads: there, no folder, and readable. kind names it when
// it is missing ("input file"), expected says what a folder is not ("an
// audio file").
void checkReadable(const juce::File &file, const juce::String &kind, const juce::String &expected);

class InputAudio {
public:
    // argument: a path, or "-" for standard input.
    InputAudio(juce::AudioFormatManager &formats, const juce::String &argument);

    juce::AudioFormatReader &reader() const { return *source; }
    juce::String name;        // for messages: the path or "standard input"
    juce::File file;          // what is read (standard input's own copy)
    juce::int64 length = 0;   // samples present
    juce::int64 promised = 0; // samples the header gives: more when the file is cut short

private:
    std::unique_ptr<juce::TemporaryFile> copy;
    std::unique_ptr<RemovedOnInterrupt> guard;
    std::unique_ptr<juce::AudioFormatReader> source;
};

struct OutputFormat {
    juce::AudioFormat *format = nullptr;
    int bits = 0;
    bool integer32 = false;  // 32-bit integer samples rather than floating point
    int quality = 0;         // index into the format's quality options
};

// The format by the output's extension; the depth asked for, else the
// input's where the format stores it, else the deepest it stores. target
// names the output in messages.
OutputFormat chooseOutputFormat(juce::AudioFormatManager &formats, const juce::String &target,
                                const juce::String &extension, int requestedbits, const juce::AudioFormatReader &input);

// The output file for a writer, with plain POSIX calls: a short write is
// carried on until the system gives its reason (a full disk, a file-size
// limit), and the first such reason goes to failure, where the run reads it
// after the writer has closed the stream. nullptr when it cannot be made.
std::unique_ptr<juce::OutputStream> createOutputFile(const juce::File &file, juce::String &failure);
// Standard output, the same way.
std::unique_ptr<juce::OutputStream> standardOutput(juce::String &failure);

// Takes over the stream, as JUCE's writers do; nullptr when the format
// cannot store this rate and channel count.
std::unique_ptr<juce::AudioFormatWriter> createWriter(const OutputFormat &format, juce::OutputStream *stream,
                                                      double rate, int channels);

// "24-bit", "32-bit float", "Vorbis quality 6": what the summary says of the samples.
juce::String sampleText(const OutputFormat &format, const juce::AudioFormatWriter &writer);
