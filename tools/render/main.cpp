// SPDX-License-Identifier: AGPL-3.0-or-later
// mirovane-render: runs the plug-in's processor, the same code the VST3 runs,
// over an audio file.

#include "PluginProcessor.h"
#include "options.h"
#include "plot.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <unistd.h>

#include <filesystem>
#include <iomanip>
#include <iostream>
#include <optional>

namespace {

juce::String path(const juce::File &file) { return file.getFullPathName(); }

void checkInput(const juce::File &input)
{
    if (input.isDirectory())
        throw RenderError(path(input) + " is a folder, not an audio file");
    if (!input.existsAsFile())
        throw RenderError("no such input file: " + path(input));
    if (!input.hasReadAccess())
        throw RenderError("cannot read " + path(input) + ": permission denied");
}

// A file this run is about to write: never the input, always in an existing folder.
void checkTarget(const juce::File &target, const juce::File &input)
{
    std::error_code error;
    if (std::filesystem::equivalent(path(target).toStdString(), path(input).toStdString(), error))
        throw RenderError(path(target) + " is the input file; write to another file");
    if (target.isDirectory())
        throw RenderError(path(target) + " is a folder; give a file name");
    const juce::File folder = target.getParentDirectory();
    if (!folder.isDirectory())
        throw RenderError("no such folder: " + path(folder));
    if (!folder.hasWriteAccess())
        throw RenderError("cannot write in " + path(folder) + ": permission denied");
}

// The targets are written under hidden names beside them and renamed over
// them only when everything is complete.
std::unique_ptr<juce::FileOutputStream> openTemporary(const juce::TemporaryFile &temp)
{
    auto stream = temp.getFile().createOutputStream();
    if (stream == nullptr)
        throw RenderError("cannot write in " + path(temp.getFile().getParentDirectory()));
    return stream;
}

void commit(const juce::TemporaryFile &temp)
{
    if (!temp.overwriteTargetFileWithTemporary())
        throw RenderError("cannot replace " + path(temp.getTargetFile()));
}

void writePng(const juce::TemporaryFile &temp, const juce::Image &image)
{
    const auto stream = openTemporary(temp);
    const bool written = juce::PNGImageFormat().writeImageToStream(image, *stream);
    stream->flush();
    if (!written || stream->getStatus().failed())
        throw RenderError("writing " + path(temp.getFile()) + " failed");
}

// The MIDI file's events, handed out by the block in which they fall.
class MidiSchedule {
public:
    MidiSchedule(const juce::File &file, double samplerate) : rate(samplerate)
    {
        if (!file.existsAsFile())
            throw RenderError("no such MIDI file: " + path(file));
        juce::FileInputStream stream(file);
        juce::MidiFile midi;
        if (!stream.openedOk() || !midi.readFrom(stream))
            throw RenderError("cannot read " + path(file) + ": not a standard MIDI file");
        midi.convertTimestampTicksToSeconds();
        for (int t = 0; t < midi.getNumTracks(); ++t)
            events.addSequence(*midi.getTrack(t), 0.0);
    }

    void fill(juce::MidiBuffer &buffer, juce::int64 start, int n)
    {
        buffer.clear();
        for (; next < events.getNumEvents(); ++next) {
            const juce::MidiMessage &message = events.getEventPointer(next)->message;
            const juce::int64 at = std::llround(message.getTimeStamp() * rate);
            if (at >= start + n)
                break;
            if (!message.isMetaEvent())
                buffer.addEvent(message, static_cast<int>(std::max<juce::int64>(0, at - start)));
        }
    }

private:
    juce::MidiMessageSequence events;
    double rate;
    int next = 0;
};

// A bar on stderr for long files, only when someone is watching.
class ProgressBar {
public:
    ProgressBar(juce::int64 samples, double seconds) : shown(isatty(STDERR_FILENO) && seconds > 5.0), total(samples) {}
    ~ProgressBar()
    {
        if (shown)
            std::cerr << '\r' << std::string(width + 8, ' ') << '\r' << std::flush;
    }

    void update(juce::int64 done)
    {
        const int percent = static_cast<int>(100 * done / total);
        if (!shown || percent == last)
            return;
        last = percent;
        const int filled = percent * width / 100;
        std::cerr << "\r[" << std::string(filled, '#') << std::string(width - filled, '.') << "] " << std::setw(3)
                  << percent << '%' << std::flush;
    }

private:
    static constexpr int width = 50;
    const bool shown;
    const juce::int64 total;
    int last = -1;
};

juce::String stateText(QuendaAudioProcessor &proc)
{
    juce::MemoryBlock state;
    proc.getStateInformation(state);
    return juce::String::fromUTF8(static_cast<const char *>(state.getData()));
}

// The menu settings that decide what the voice sings, for the plot's title
// and the summary.
juce::String settingsText(const QuendaAudioProcessor &proc)
{
    return menuText(proc, param_pitch) + ",  key " + menuText(proc, param_key) + ",  " +
           menuText(proc, param_function) + ",  voice " + menuText(proc, param_voice);
}

juce::String hz(double f) { return juce::String(f, 1) + " Hz (" + noteName(f) + ")"; }

std::unique_ptr<juce::AudioFormatReader> openInput(juce::AudioFormatManager &formats, const juce::File &input)
{
    checkInput(input);
    std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(input));
    if (reader == nullptr)
        throw RenderError("cannot read " + path(input) + ": not an audio file in a format this program reads (" +
                          formats.getWildcardForAllFormats() + ")");
    if (reader->numChannels > 2)
        throw RenderError(path(input) + " has " + juce::String(reader->numChannels) +
                          " channels; only mono and stereo files can be rendered");
    return reader;
}

juce::AudioFormat &outputFormat(juce::AudioFormatManager &formats, const juce::File &output, int bits)
{
    juce::AudioFormat *format = formats.findFormatForFileExtension(output.getFileExtension());
    if (format == nullptr)
        throw RenderError("cannot write " + path(output) + ": unknown file type, use " +
                          formats.getWildcardForAllFormats());
    const juce::Array<int> depths = format->getPossibleBitDepths();
    if (!depths.contains(bits)) {
        juce::StringArray choices;
        for (const int d : bitdepths)
            if (depths.contains(d))
                choices.add(juce::String(d));
        throw RenderError(format->getFormatName() + " cannot store " + juce::String(bits) + "-bit samples; use --bits " +
                          choices.joinIntoString("|"));
    }
    return *format;
}

void prepare(QuendaAudioProcessor &proc, int channels, double rate, int block)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add(juce::AudioChannelSet::canonicalChannelSet(channels));
    layout.outputBuses.add(juce::AudioChannelSet::canonicalChannelSet(channels));
    if (!proc.setBusesLayout(layout))
        throw RenderError("the processor does not take " + juce::String(channels) + " channels");
    proc.prepareToPlay(rate, block);
}

// The block loop, as a host would run it; returns a pitch reading per block.
std::vector<PitchPoint> process(QuendaAudioProcessor &proc, juce::AudioFormatReader &reader,
                                juce::AudioFormatWriter &writer, MidiSchedule *midi, int block)
{
    const int channels = static_cast<int>(reader.numChannels);
    const juce::int64 length = reader.lengthInSamples;
    const double rate = reader.sampleRate;
    std::vector<PitchPoint> points;
    juce::AudioBuffer<float> buffer(channels, block);
    juce::MidiBuffer events;
    ProgressBar progress(length, static_cast<double>(length) / rate);
    for (juce::int64 at = 0; at < length;) {
        const int n = static_cast<int>(std::min<juce::int64>(block, length - at));
        buffer.setSize(channels, n, false, false, true);
        if (!reader.read(&buffer, 0, n, at, true, true))
            throw RenderError("reading the input failed at " + juce::String(static_cast<double>(at) / rate, 2) + " s");
        if (midi != nullptr)
            midi->fill(events, at, n);
        proc.processBlock(buffer, events);
        const ppitchfx &engine = proc.proj.engines[0];
        const double detected = engine.pitchfreq.load();
        points.push_back({static_cast<double>(at + n) / rate, detected, detected * engine.ratio});
        if (!writer.writeFromAudioSampleBuffer(buffer, 0, n))
            throw RenderError("writing the output failed at " + juce::String(static_cast<double>(at) / rate, 2) + " s");
        at += n;
        progress.update(at);
    }
    return points;
}

void printSummary(const QuendaAudioProcessor &proc, const RenderOptions &options, const juce::AudioFormatReader &reader,
                  int bits, double elapsed, const std::vector<PitchPoint> &points)
{
    const double seconds = static_cast<double>(reader.lengthInSamples) / reader.sampleRate;
    std::cerr << path(options.input) << " -> " << path(options.output) << '\n'
              << "  " << settingsText(proc) << '\n'
              << "  " << juce::String(seconds, 2) << " s, " << juce::String(reader.sampleRate, 0) << " Hz, "
              << (reader.numChannels == 1 ? "mono" : "stereo") << ", " << bits << "-bit\n"
              << "  rendered in " << juce::String(elapsed, 2) << " s, "
              << juce::String(seconds / std::max(elapsed, 1e-6), 1) << "x real time\n";
    double lowest = 0.0, highest = 0.0;
    for (const PitchPoint &p : points)
        if (isPitch(p.detected)) {
            lowest = lowest == 0.0 ? p.detected : std::min(lowest, p.detected);
            highest = std::max(highest, p.detected);
        }
    if (highest > 0.0)
        std::cerr << "  detected pitch " << hz(lowest) << " to " << hz(highest) << '\n';
    else
        std::cerr << "  no pitch detected\n";
    if (options.plot != juce::File())
        std::cerr << "  plot " << path(options.plot) << '\n';
}

void render(QuendaAudioProcessor &proc, const RenderOptions &options)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();

    checkTarget(options.output, options.input);
    if (options.plot != juce::File()) {
        checkTarget(options.plot, options.input);
        if (options.plot == options.output)
            throw RenderError("the plot and the output are the same file: " + path(options.output));
    }
    const auto reader = openInput(formats, options.input);
    const int channels = static_cast<int>(reader->numChannels);
    const int bits = options.bits != 0 ? options.bits : static_cast<int>(reader->bitsPerSample);
    juce::AudioFormat &format = outputFormat(formats, options.output, bits);
    std::optional<MidiSchedule> midi;
    if (options.midi != juce::File())
        midi.emplace(options.midi, reader->sampleRate);
    prepare(proc, channels, reader->sampleRate, options.block);

    const juce::TemporaryFile audiotemp(options.output, juce::TemporaryFile::useHiddenFile);
    auto stream = openTemporary(audiotemp);
    std::unique_ptr<juce::AudioFormatWriter> writer(format.createWriterFor(
        stream.get(), reader->sampleRate, static_cast<unsigned int>(channels), bits, {}, 0));
    if (writer == nullptr)
        throw RenderError(format.getFormatName() + " cannot store " + juce::String(reader->sampleRate) + " Hz, " +
                          juce::String(channels) + " channels, " + juce::String(bits) + "-bit");
    stream.release();  // the writer owns it now

    const double started = juce::Time::getMillisecondCounterHiRes();
    const std::vector<PitchPoint> points = process(proc, *reader, *writer, midi ? &*midi : nullptr, options.block);
    writer.reset();  // completes and closes the file
    const double elapsed = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;
    // The writers close their files without reporting failures, so the result
    // is read back before it may replace anything.
    if (const std::unique_ptr<juce::AudioFormatReader> written(formats.createReaderFor(audiotemp.getFile()));
        written == nullptr || written->lengthInSamples != reader->lengthInSamples)
        throw RenderError("writing " + path(audiotemp.getFile()) + " failed");

    std::optional<juce::TemporaryFile> plottemp;
    if (options.plot != juce::File()) {
        plottemp.emplace(options.plot, juce::TemporaryFile::useHiddenFile);
        const double seconds = static_cast<double>(reader->lengthInSamples) / reader->sampleRate;
        writePng(*plottemp, drawPitchPlot(points, seconds, options.input.getFileName() + ":  " + settingsText(proc)));
    }
    commit(audiotemp);
    if (plottemp)
        commit(*plottemp);
    printSummary(proc, options, *reader, bits, elapsed, points);
}

}  // namespace

int main(int argc, char *argv[])
{
    juce::ScopedJuceInitialiser_GUI framework;
    try {
        const RenderOptions options = parseCommandLine(juce::StringArray(argv + 1, argc - 1));
        QuendaAudioProcessor proc;
        if (options.help) {
            std::cout << helpText(proc);
            return 0;
        }
        applySettings(proc, options);
        if (options.printstate)
            std::cout << stateText(proc) << std::endl;
        if (options.input != juce::File())
            render(proc, options);
        return 0;
    } catch (const RenderError &error) {
        std::cerr << "mirovane-render: " << error.what() << std::endl;
        return error.exitcode;
    } catch (const std::exception &error) {
        std::cerr << "mirovane-render: " << error.what() << std::endl;
        return 1;
    }
}
