// SPDX-License-Identifier: AGPL-3.0-or-later
// What the renderer's tests share: a scratch folder, audio files written and
// read through JUCE's formats, and a run of the renderer as a child process.
#pragma once

#include "childprocess.h"
#include "testsignals.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_graphics/juce_graphics.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

namespace renderrig {

struct Audio {
    double rate = 44100.0;
    int bits = 24;
    std::vector<testsignals::signal> channels;
};

inline void writeAudio(const juce::File &file, const Audio &audio)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    juce::AudioFormat *format = formats.findFormatForFileExtension(file.getFileExtension());
    ASSERT_NE(format, nullptr) << file.getFullPathName();
    file.deleteFile();
    auto stream = file.createOutputStream();
    ASSERT_NE(stream, nullptr);
    const int n = static_cast<int>(audio.channels[0].size());
    std::unique_ptr<juce::AudioFormatWriter> writer(format->createWriterFor(
        stream.get(), audio.rate, static_cast<unsigned int>(audio.channels.size()), audio.bits, {}, 0));
    ASSERT_NE(writer, nullptr);
    stream.release();
    juce::AudioBuffer<float> buffer(static_cast<int>(audio.channels.size()), n);
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < n; ++i)
            buffer.setSample(ch, i, static_cast<float>(audio.channels[ch][i]));
    ASSERT_TRUE(writer->writeFromAudioSampleBuffer(buffer, 0, n));
}

inline Audio readAudio(const juce::File &file)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    const std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(file));
    Audio audio;
    if (reader == nullptr) {
        ADD_FAILURE() << "cannot read " << file.getFullPathName();
        return audio;
    }
    const int n = static_cast<int>(reader->lengthInSamples);
    juce::AudioBuffer<float> buffer(static_cast<int>(reader->numChannels), n);
    reader->read(&buffer, 0, n, 0, true, true);
    audio.rate = reader->sampleRate;
    audio.bits = static_cast<int>(reader->bitsPerSample);
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        audio.channels.emplace_back(buffer.getReadPointer(ch), buffer.getReadPointer(ch) + n);
    return audio;
}

// Header fields of a raw WAV written as given rather than as the samples
// have them: a damaged file, or one streamed by a writer that could not go
// back to fill in its sizes.
struct WavFields {
    uint32_t rate = 44100;
    uint16_t channels = 1;
    std::optional<uint32_t> riffsize, datasize;
    std::optional<size_t> cutat;  // the file's length, when cut short
};

// A one-channel WAV, header and samples byte by byte: of 16-bit integers for
// broken headers, or of 32-bit integers or 64-bit floats, sample formats that
// JUCE reads but does not write.
template <typename Sample>
void writeRawWav(const juce::File &file, const std::vector<Sample> &samples, const WavFields &fields = {})
{
    static_assert(std::is_same_v<Sample, int16_t> || std::is_same_v<Sample, int32_t> || std::is_same_v<Sample, double>);
    constexpr int size = sizeof(Sample);
    juce::MemoryOutputStream out;
    const auto bytes = static_cast<uint32_t>(samples.size() * size);
    out.write("RIFF", 4);
    out.writeInt(static_cast<int>(fields.riffsize.value_or(36 + bytes)));
    out.write("WAVEfmt ", 8);
    out.writeInt(16);
    out.writeShort(std::is_same_v<Sample, double> ? 3 : 1);  // floating point or integer PCM
    out.writeShort(static_cast<short>(fields.channels));
    out.writeInt(static_cast<int>(fields.rate));
    out.writeInt(static_cast<int>(fields.rate * fields.channels * size));
    out.writeShort(static_cast<short>(fields.channels * size));
    out.writeShort(8 * size);
    out.write("data", 4);
    out.writeInt(static_cast<int>(fields.datasize.value_or(bytes)));
    for (const Sample v : samples) {
        if constexpr (std::is_same_v<Sample, double>)
            out.writeDouble(v);
        else if constexpr (std::is_same_v<Sample, int32_t>)
            out.writeInt(v);
        else
            out.writeShort(v);
    }
    ASSERT_TRUE(file.replaceWithData(out.getData(), std::min(out.getDataSize(), fields.cutat.value_or(SIZE_MAX))));
}

// Names a case by its command line.
inline void printargs(const std::vector<std::string> &args, std::ostream *os)
{
    for (const std::string &arg : args)
        *os << arg << ' ';
}

inline juce::StringArray stringsof(const std::vector<std::string> &args)
{
    juce::StringArray strings;
    for (const std::string &arg : args)
        strings.add(arg);
    return strings;
}

inline Audio mono(testsignals::signal x, double rate = 44100.0, int bits = 24) { return {rate, bits, {std::move(x)}}; }

struct Outcome {
    int exitcode = -1;
    std::string text;  // the stream asked for
};

enum class Stream { out, err };

inline Outcome render(const juce::StringArray &args, Stream stream = Stream::err)
{
    juce::StringArray command{MIROVANE_RENDER};
    command.addArray(args);
    juce::ChildProcess child;
    Outcome run;
    if (!child.start(command, stream == Stream::out ? juce::ChildProcess::wantStdOut : juce::ChildProcess::wantStdErr)) {
        ADD_FAILURE() << "cannot start " << MIROVANE_RENDER;
        return run;
    }
    run.text = child.readAllProcessOutput().toStdString();
    child.waitForProcessToFinish(120000);
    run.exitcode = static_cast<int>(child.getExitCode());
    return run;
}

// A run that succeeds and says text in its summary.
inline void expectsays(const juce::StringArray &args, const std::string &text)
{
    const Outcome run = render(args);
    ASSERT_EQ(run.exitcode, 0) << run.text;
    EXPECT_NE(run.text.find(text), std::string::npos) << run.text;
}

// A run with its standard streams from and to files, and with a limit on
// the size of the files it writes when limit is not negative; the exit code,
// or 128 plus the signal that ended it.
inline int runRender(const std::vector<std::string> &args, const juce::String &input, const juce::String &output,
                     const juce::String &errors, long long limit = -1)
{
    childprocess::Setup setup;
    setup.args = {MIROVANE_RENDER};
    setup.args.insert(setup.args.end(), args.begin(), args.end());
    setup.input = input.toStdString();
    setup.output = output.toStdString();
    setup.errors = errors.toStdString();
    setup.filesizelimit = limit;
    childprocess::Child child(setup);
    if (!child.started() || !child.wait(std::chrono::minutes(2))) {
        ADD_FAILURE() << "the renderer did not run to its end";
        return -1;
    }
    return child.status128();
}

// A fresh folder per test, removed afterwards.
class Folder : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Made and named in one step: tests run side by side in processes of
        // their own, and must never share a folder.
        const juce::File temp = juce::File::getSpecialLocation(juce::File::tempDirectory);
        std::string name = temp.getChildFile("mirovane-render-XXXXXX").getFullPathName().toStdString();
        ASSERT_NE(mkdtemp(name.data()), nullptr);
        dir = juce::File(name);
    }
    void TearDown() override { dir.deleteRecursively(); }

    juce::String at(const char *name) const { return dir.getChildFile(name).getFullPathName(); }
    juce::File file(const char *name) const { return dir.getChildFile(name); }

    juce::File dir;
};

}  // namespace renderrig
