// SPDX-License-Identifier: AGPL-3.0-or-later
#include "audiofiles.h"

#include "options.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

juce::String path(const juce::File &file) { return file.getFullPathName(); }

// Lossy formats are written at this quality when they offer it.
const juce::String lossyquality = "192 kbps";

void checkInput(const juce::File &input)
{
    if (input.isDirectory())
        throw RenderError(path(input) + " is a folder, not an audio file");
    if (!input.existsAsFile())
        throw RenderError("no such input file: " + path(input));
    if (!input.hasReadAccess())
        throw RenderError("cannot read " + path(input) + ": permission denied");
}

// Standard input cannot seek, and the readers do; it is read into a file of
// its own first.
void copyStandardInput(const juce::File &copy)
{
    if (isatty(STDIN_FILENO))
        throw RenderError("INPUT - reads standard input, which is a terminal here; pipe a file in", 2);
    juce::String failure;
    {
        const std::unique_ptr<juce::OutputStream> out = createOutputFile(copy, failure);
        char buffer[1 << 16];
        ssize_t n = 0;
        while (out != nullptr && (n = read(STDIN_FILENO, buffer, sizeof buffer)) > 0)
            if (!out->write(buffer, static_cast<size_t>(n)))
                break;
        if (n < 0)
            throw RenderError("reading standard input failed: " + juce::String(std::strerror(errno)));
    }  // closed here, so a failure to close is known too
    if (failure.isNotEmpty())
        throw RenderError("cannot keep standard input in " + path(copy) + ": " + failure);
}

// What a WAV file JUCE's reader turns away holds, for a refusal by name (a
// 64-bit floating-point WAV from a scientific tool is the usual one); empty
// when it is no WAV file at all.
juce::String wavKind(const juce::File &file)
{
    juce::FileInputStream in(file);
    char id[4];
    const auto readId = [&] { return in.read(id, 4) == 4; };
    if (!in.openedOk() || !readId() || std::memcmp(id, "RIFF", 4) != 0)
        return {};
    in.readInt();
    if (!readId() || std::memcmp(id, "WAVE", 4) != 0)
        return {};
    while (readId()) {
        const auto size = static_cast<juce::uint32>(in.readInt());
        if (std::memcmp(id, "fmt ", 4) == 0) {
            int tag = in.readShort() & 0xffff;
            in.skipNextBytes(12);
            const int bits = in.readShort();
            // WAVE_FORMAT_EXTENSIBLE: the real tag begins its sub-format.
            if (tag == 0xfffe && size >= 40) {
                in.skipNextBytes(8);
                tag = in.readShort() & 0xffff;
            }
            if (tag == 3)
                return "a " + juce::String(bits) + "-bit floating-point WAV";
            if (tag == 1)
                return "a " + juce::String(bits) + "-bit integer WAV";
            return "a WAV of sample format " + juce::String::toHexString(tag);
        }
        in.skipNextBytes(size + (size & 1));
    }
    return {};
}

// A file cut short (a recorder that crashed, a copy broken off) has a header
// that promises more than it holds; the readers fill the rest with silence.
// The formats that store plain samples map them from the file, and the map
// stops where the file does.
juce::int64 presentLength(juce::AudioFormatManager &formats, const juce::File &file, juce::int64 promised)
{
    for (int i = 0; i < formats.getNumKnownFormats(); ++i) {
        const std::unique_ptr<juce::MemoryMappedAudioFormatReader> mapped(
            formats.getKnownFormat(i)->createMemoryMappedReader(file));
        if (mapped != nullptr && mapped->lengthInSamples == promised)
            return mapped->mapEntireFile() ? mapped->getMappedSection().getEnd() : 0;
    }
    return promised;
}

// JUCE writes every 32-bit WAV as floating point; a 32-bit integer input
// keeps integer samples through this plain PCM writer.
class IntegerWavWriter final : public juce::AudioFormatWriter {
public:
    IntegerWavWriter(juce::OutputStream *out, double rate, unsigned int channels)
        : AudioFormatWriter(out, "WAV file", rate, channels, 32)
    {
        writeHeader();
    }

    ~IntegerWavWriter() override
    {
        // The sizes are known only now.
        if (output->setPosition(0))
            writeHeader();
        output->flush();
    }

    bool write(const int **samples, int count) override
    {
        juce::MemoryOutputStream block(static_cast<size_t>(count) * numChannels * 4);
        for (int i = 0; i < count; ++i)
            for (unsigned int ch = 0; ch < numChannels; ++ch)
                block.writeInt(samples[ch] != nullptr ? samples[ch][i] : 0);
        frames += count;
        return databytes() <= 0xffffffffLL - 36 && output->write(block.getData(), block.getDataSize());
    }

private:
    juce::int64 databytes() const { return frames * numChannels * 4; }

    void writeHeader()
    {
        const auto bytes = static_cast<juce::uint32>(databytes());
        output->write("RIFF", 4);
        output->writeInt(static_cast<int>(36 + bytes));
        output->write("WAVEfmt ", 8);
        output->writeInt(16);
        output->writeShort(1);  // WAVE_FORMAT_PCM
        output->writeShort(static_cast<short>(numChannels));
        output->writeInt(static_cast<int>(sampleRate));
        output->writeInt(static_cast<int>(sampleRate) * static_cast<int>(numChannels) * 4);
        output->writeShort(static_cast<short>(numChannels * 4));
        output->writeShort(32);
        output->write("data", 4);
        output->writeInt(static_cast<int>(bytes));
    }

    juce::int64 frames = 0;
};

class OutputFile final : public juce::OutputStream {
public:
    OutputFile(const juce::File &file, juce::String &reason)
        : fd(open(file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644)),
          owned(true), failure(reason)
    {
        if (fd < 0)
            fail();
    }

    // A descriptor someone else opened and closes.
    OutputFile(int descriptor, juce::String &reason) : fd(descriptor), owned(false), failure(reason) {}

    ~OutputFile() override
    {
        if (owned && fd >= 0 && close(fd) != 0)
            fail();
    }

    bool openedOk() const { return fd >= 0; }
    void flush() override {}
    juce::int64 getPosition() override { return position; }

    bool setPosition(juce::int64 to) override
    {
        if (lseek(fd, to, SEEK_SET) != to)
            return fail();
        position = to;
        return true;
    }

    bool write(const void *data, size_t bytes) override
    {
        for (const char *from = static_cast<const char *>(data); bytes > 0;) {
            const ssize_t n = ::write(fd, from, bytes);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return fail();
            from += n;
            bytes -= static_cast<size_t>(n);
            position += n;
        }
        return true;
    }

private:
    bool fail()
    {
        if (failure.isEmpty())
            failure = std::strerror(errno);
        return false;
    }

    const int fd;
    const bool owned;
    juce::int64 position = 0;
    juce::String &failure;
};

}  // namespace

std::unique_ptr<juce::OutputStream> createOutputFile(const juce::File &file, juce::String &failure)
{
    auto stream = std::make_unique<OutputFile>(file, failure);
    if (!stream->openedOk())
        return nullptr;
    return stream;
}

std::unique_ptr<juce::OutputStream> standardOutput(juce::String &failure)
{
    return std::make_unique<OutputFile>(STDOUT_FILENO, failure);
}

InputAudio::InputAudio(juce::AudioFormatManager &formats, const juce::String &argument)
{
    if (argument == standardstream) {
        name = "standard input";
        copy = std::make_unique<juce::TemporaryFile>(".input");
        guard = std::make_unique<RemovedOnInterrupt>(copy->getFile());
        file = copy->getFile();
        copyStandardInput(file);
    } else {
        file = fileArgument(argument);
        name = path(file);
        checkInput(file);
    }
    // By content, not by name: standard input's copy has none, and a file
    // may be named for another format than it holds.
    source.reset(formats.createReaderFor(file.createInputStream()));
    if (source == nullptr) {
        if (const juce::String kind = wavKind(file); kind.isNotEmpty())
            throw RenderError("cannot read " + name + ": " + kind + "; convert it to 32 bits or fewer first");
        throw RenderError("cannot read " + name + ": not an audio file in a format this program reads (" +
                          formats.getWildcardForAllFormats() + ")");
    }
    if (source->numChannels > 2)
        throw RenderError(name + " has " + juce::String(source->numChannels) +
                          " channels; only mono and stereo files can be rendered");
    promised = source->lengthInSamples;
    length = presentLength(formats, file, promised);
    if (length == 0 && promised > 0)
        throw RenderError(name + " holds none of the " + juce::String(promised / source->sampleRate, 2) +
                          " s its header gives");
}

OutputFormat chooseOutputFormat(juce::AudioFormatManager &formats, const juce::String &target,
                                const juce::String &extension, int requestedbits, const juce::AudioFormatReader &input)
{
    OutputFormat out;
    out.format = formats.findFormatForFileExtension(extension);
    if (out.format == nullptr)
        throw RenderError("cannot write " + target + ": unknown file type, use " + formats.getWildcardForAllFormats());
    const juce::Array<int> depths = out.format->getPossibleBitDepths();
    const int inputbits = static_cast<int>(input.bitsPerSample);
    if (requestedbits != 0) {
        if (!depths.contains(requestedbits)) {
            juce::StringArray choices;
            for (const int d : bitdepths)
                if (depths.contains(d))
                    choices.add(juce::String(d));
            throw RenderError("cannot write " + target + ": " + out.format->getFormatName() + " cannot store " +
                              juce::String(requestedbits) + "-bit samples; use --bits " +
                              choices.joinIntoString("|") + " or leave --bits out");
        }
        out.bits = requestedbits;
    } else {
        out.bits = depths.contains(inputbits) ? inputbits : depths.getLast();
    }
    out.integer32 = out.bits == 32 && inputbits == 32 && !input.usesFloatingPointData &&
                    dynamic_cast<juce::WavAudioFormat *>(out.format) != nullptr;
    out.quality = std::max(0, out.format->getQualityOptions().indexOf(lossyquality));
    return out;
}

std::unique_ptr<juce::AudioFormatWriter> createWriter(const OutputFormat &format, juce::OutputStream *stream,
                                                      double rate, int channels)
{
    if (format.integer32)
        return std::make_unique<IntegerWavWriter>(stream, rate, static_cast<unsigned int>(channels));
    return std::unique_ptr<juce::AudioFormatWriter>(format.format->createWriterFor(
        stream, rate, static_cast<unsigned int>(channels), format.bits, {}, format.quality));
}

juce::String sampleText(const OutputFormat &format, const juce::AudioFormatWriter &writer)
{
    if (format.format->getQualityOptions()[format.quality] == lossyquality)
        return lossyquality;
    if (format.bits == 32)
        return writer.isFloatingPoint() ? "32-bit float" : "32-bit integer";
    return juce::String(format.bits) + "-bit";
}
