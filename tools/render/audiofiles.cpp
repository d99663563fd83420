// SPDX-License-Identifier: AGPL-3.0-or-later
#include "audiofiles.h"

#include "engine/config.h"
#include "options.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iomanip>
#include <optional>
#include <sstream>

namespace {

juce::String path(const juce::File &file) { return file.getFullPathName(); }

// Lossy formats are written at this quality when they offer it: for Ogg
// Vorbis a variable rate, its quality index n giving libvorbis's quality
// n / 10, oggenc's -q n. The name is JUCE's, not the rate that comes out.
const juce::String lossyquality = "192 kbps";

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

// A WAV file's header as written, read without trusting its sizes, so that
// what JUCE's reader turns away or misreads is named.
struct WavHeader {
    juce::int64 filesize = 0;
    bool cut = false;  // the file ends inside the header, or before any data
    bool hasformat = false;
    int tag = 0, channels = 0, bits = 0;
    juce::uint32 rate = 0, riffsize = 0, datasize = 0;
    juce::int64 dataat = 0;  // the first sample's byte

    // A writer that cannot seek back (to a pipe) leaves placeholders: a
    // size of 0, or of 0x7FFFF000 and up (sox writes that, others
    // 0xFFFFFFFF), or a RIFF size that ends before the data does. A file
    // that large is real where its RIFF size ends exactly where it does.
    bool unknown(juce::uint32 size) const
    {
        return size == 0 || (size >= 0x7ffff000 && 8 + static_cast<juce::int64>(riffsize) != filesize);
    }
    bool placeholdersize() const { return unknown(datasize); }
    bool streamed() const
    {
        return placeholdersize() || unknown(riffsize) ||
               8 + static_cast<juce::int64>(riffsize) < dataat + static_cast<juce::int64>(datasize);
    }
};

// Nothing when the file is no WAV file (another format, or another RIFF type).
std::optional<WavHeader> readWavHeader(const juce::File &file)
{
    juce::FileInputStream in(file);
    char id[4];
    const auto readId = [&] { return in.read(id, 4) == 4; };
    const auto is = [&](const char *name) { return std::memcmp(id, name, 4) == 0; };
    if (!in.openedOk() || !readId() || !is("RIFF"))
        return std::nullopt;
    WavHeader wav;
    wav.filesize = in.getTotalLength();
    wav.cut = true;  // until the data chunk is found
    if (wav.filesize < 12)
        return wav;
    wav.riffsize = static_cast<juce::uint32>(in.readInt());
    if (!readId() || !is("WAVE"))
        return std::nullopt;
    while (in.getPosition() + 8 <= wav.filesize) {
        readId();
        const auto size = static_cast<juce::uint32>(in.readInt());
        const juce::int64 start = in.getPosition();
        if (is("data")) {
            wav.cut = false;
            wav.dataat = start;
            wav.datasize = size;
            return wav;
        }
        if (is("fmt ")) {
            if (start + 16 > wav.filesize)
                return wav;
            wav.hasformat = true;
            wav.tag = in.readShort() & 0xffff;
            wav.channels = in.readShort() & 0xffff;
            wav.rate = static_cast<juce::uint32>(in.readInt());
            in.skipNextBytes(6);
            wav.bits = in.readShort() & 0xffff;
            // WAVE_FORMAT_EXTENSIBLE: the real tag begins its sub-format.
            if (wav.tag == 0xfffe && size >= 40 && start + 26 <= wav.filesize) {
                in.skipNextBytes(8);
                wav.tag = in.readShort() & 0xffff;
            }
        }
        in.setPosition(start + size + (size & 1));
    }
    return wav;
}

// A streamed WAV file as JUCE's reader should see it: its RIFF size read as
// 0xFFFFFFFF, "as far as the file goes". The reader looks for chunks only
// as far as that size says, and a placeholder of 0 would hide them all.
class UnsizedRiff final : public juce::InputStream {
public:
    explicit UnsizedRiff(const juce::File &file) : in(file) {}

    juce::int64 getTotalLength() override { return in.getTotalLength(); }
    bool isExhausted() override { return in.isExhausted(); }
    juce::int64 getPosition() override { return in.getPosition(); }
    bool setPosition(juce::int64 to) override { return in.setPosition(to); }

    int read(void *destination, int bytes) override
    {
        const juce::int64 at = in.getPosition();
        const int n = in.read(destination, bytes);
        for (juce::int64 i = std::max<juce::int64>(at, 4); i < std::min<juce::int64>(at + n, 8); ++i)
            static_cast<char *>(destination)[i - at] = static_cast<char>(0xff);
        return n;
    }

private:
    juce::FileInputStream in;
};

void checkRate(const juce::String &name, double rate)
{
    if (pengineconfig::at(rate).workable())
        return;
    std::ostringstream hz;  // 4000000000, not 4e+09
    hz << std::fixed << std::setprecision(0) << rate;
    throw RenderError("cannot read " + name + ": its header gives a sample rate of " + hz.str() +
                      " Hz, which the voices cannot work at");
}

// JUCE's reader turns these away as it does a sample format it lacks, with
// no word of why, and takes an empty data chunk for a file of no length.
void checkWavHeader(const juce::String &name, const WavHeader &wav)
{
    if (wav.cut)
        throw RenderError("cannot read " + name + ": its header is cut short, at byte " + juce::String(wav.filesize));
    if (!wav.hasformat)
        throw RenderError("cannot read " + name + ": its header has no format chunk before the data");
    if (wav.channels == 0)
        throw RenderError("cannot read " + name + ": its header gives 0 channels");
    checkRate(name, wav.rate);
}

// The sample format of a WAV file that JUCE's reader turns away (a 64-bit
// floating-point WAV from a scientific tool is the usual one).
juce::String sampleFormat(const WavHeader &wav)
{
    if ((wav.tag == 1 || wav.tag == 3) && wav.bits > 32)
        return "a " + juce::String(wav.bits) + (wav.tag == 3 ? "-bit floating-point" : "-bit integer") +
               " WAV; convert it to 32 bits or fewer first";
    return "a WAV of " + juce::String(wav.bits) + "-bit samples in format 0x" + juce::String::toHexString(wav.tag) +
           ", which this program does not read";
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

void checkReadable(const juce::File &file, const juce::String &kind, const juce::String &expected)
{
    if (file.isDirectory())
        throw RenderError(path(file) + " is a folder, not " + expected);
    if (!file.existsAsFile())
        throw RenderError("no such " + kind + ": " + path(file));
    if (!file.hasReadAccess())
        throw RenderError("cannot read " + path(file) + ": permission denied");
}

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
        checkReadable(file, "input file", "an audio file");
    }
    const std::optional<WavHeader> wav = readWavHeader(file);
    if (wav)
        checkWavHeader(name, *wav);
    // By content, not by name: standard input's copy has none, and a file
    // may be named for another format than it holds.
    const bool streamed = wav && wav->streamed();
    source.reset(streamed ? formats.createReaderFor(std::make_unique<UnsizedRiff>(file))
                          : formats.createReaderFor(file.createInputStream()));
    if (source == nullptr)
        throw RenderError("cannot read " + name + ": " +
                          (wav ? sampleFormat(*wav)
                               : "not an audio file in a format this program reads (" +
                                     formats.getWildcardForAllFormats() + ")"));
    checkRate(name, source->sampleRate);
    if (source->numChannels > 2)
        throw RenderError(name + " has " + juce::String(source->numChannels) +
                          " channels; only mono and stereo files can be rendered");
    if (streamed) {
        // The sizes were written before the length was known: the samples
        // are what the file holds, up to a data size that is a real one.
        juce::int64 bytes = wav->filesize - wav->dataat;
        if (!wav->placeholdersize())
            bytes = std::min<juce::int64>(bytes, wav->datasize);
        source->lengthInSamples = bytes / (source->numChannels * source->bitsPerSample / 8);
    }
    promised = source->lengthInSamples;
    length = presentLength(formats, file, promised);
    if (length == 0 && promised > 0)
        throw RenderError(name + " holds none of the " + juce::String(promised / source->sampleRate, 2) +
                          " s its header gives");
    if (length == 0)
        throw RenderError("cannot read " + name + ": its audio data is empty (0 samples)");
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
        return "Vorbis quality " + juce::String(format.quality);
    if (format.bits == 32)
        return writer.isFloatingPoint() ? "32-bit float" : "32-bit integer";
    return juce::String(format.bits) + "-bit";
}
