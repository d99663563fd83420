// SPDX-License-Identifier: AGPL-3.0-or-later
// mirovane-render: runs the plug-in's processor, the same code the VST3 runs,
// over an audio file.

#include "PluginProcessor.h"
#include "audiofiles.h"
#include "interrupt.h"
#include "options.h"
#include "pitchtrack.h"
#include "plot.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <iomanip>
#include <iostream>
#include <optional>

namespace {

juce::String path(const juce::File &file) { return file.getFullPathName(); }

juce::String seconds(double s) { return juce::String(s, 2) + " s"; }

void warn(const RenderOptions &options, const juce::String &message)
{
    if (!options.quiet)
        std::cerr << "mirovane-render: warning: " << message << std::endl;
}

// The file a path writes to: through symbolic links to the file they name,
// so that a link stays a link and its target gets the output.
juce::File writtenFile(const juce::File &file)
{
    namespace fs = std::filesystem;
    fs::path at = path(file).toStdString();
    std::error_code error;
    int links = 0;
    for (; fs::is_symlink(at, error); ++links) {
        if (links == 40)  // where the system gives up too
            throw RenderError("cannot write " + path(file) + ": too many levels of symbolic links");
        const fs::path target = fs::read_symlink(at, error);
        if (error)
            throw RenderError("cannot follow the link " + at.string() + ": " + error.message());
        at = at.parent_path() / target;  // an absolute target replaces the whole
    }
    if (links == 0)
        return file;
    // The target's own path, with any linked folder on the way resolved.
    const fs::path resolved = fs::weakly_canonical(at, error);
    return juce::File(error ? at.string() : resolved.string());
}

// Read-only to its owner or to this user. A rename in its folder would
// replace it all the same, and root may write anything.
bool readOnly(const juce::File &file)
{
    const juce::String name = path(file);
    struct stat status {};
    return stat(name.toRawUTF8(), &status) == 0 &&
           ((status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || access(name.toRawUTF8(), W_OK) != 0);
}

// A file this run is about to write: never the input, never a read-only
// file, always in an existing folder.
void checkTarget(const juce::File &target, const juce::File &input)
{
    std::error_code error;
    if (input != juce::File() &&
        std::filesystem::equivalent(path(target).toStdString(), path(input).toStdString(), error))
        throw RenderError(path(target) + " is the input file; write to another file");
    if (target.isDirectory())
        throw RenderError(path(target) + " is a folder; give a file name");
    if (target.existsAsFile() && readOnly(target))
        throw RenderError("cannot replace " + path(target) + ": it is read-only");
    const juce::File folder = target.getParentDirectory();
    if (!folder.isDirectory())
        throw RenderError("no such folder: " + path(folder));
    if (!folder.hasWriteAccess())
        throw RenderError("cannot write in " + path(folder) + ": permission denied");
}

// The picture's format by its extension.
std::unique_ptr<juce::ImageFileFormat> pictureFormat(const juce::File &file)
{
    if (file.hasFileExtension("png"))
        return std::make_unique<juce::PNGImageFormat>();
    if (file.hasFileExtension("jpg;jpeg")) {
        auto jpeg = std::make_unique<juce::JPEGImageFormat>();
        jpeg->setQuality(0.9f);  // thin lines and small text stay clean
        return jpeg;
    }
    throw RenderError("cannot write " + path(file) + ": unknown picture type, use .png or .jpg");
}

// The targets are written under hidden names beside them and renamed over
// them only when everything is complete.
void commit(const juce::TemporaryFile &temp)
{
    if (!temp.overwriteTargetFileWithTemporary())
        throw RenderError("cannot replace " + path(temp.getTargetFile()));
}

void copyToStandardOutput(const juce::File &file)
{
    juce::FileInputStream in(file);
    if (!in.openedOk())
        throw RenderError("cannot read back " + path(file));
    juce::String failure;
    standardOutput(failure)->writeFromInputStream(in, -1);
    if (failure.isNotEmpty())
        throw RenderError("writing to standard output failed: " + failure);
}

// ": reason" of a failed write, or nothing when the system gave none.
juce::String because(const juce::String &reason) { return reason.isEmpty() ? reason : ": " + reason; }

void writePicture(const juce::TemporaryFile &temp, const juce::Image &image)
{
    juce::String failure;
    bool written = false;
    {
        const std::unique_ptr<juce::OutputStream> stream = createOutputFile(temp.getFile(), failure);
        written = stream != nullptr && pictureFormat(temp.getTargetFile())->writeImageToStream(image, *stream);
    }  // closed here, so a failure to close is known too
    if (!written || failure.isNotEmpty())
        throw RenderError("writing " + path(temp.getTargetFile()) + " failed" + because(failure));
}

// The MIDI file's events, handed out by the block in which they fall.
class MidiSchedule {
public:
    MidiSchedule(const juce::File &file, double samplerate) : rate(samplerate)
    {
        checkReadable(file, "MIDI file", "a MIDI file");
        juce::FileInputStream stream(file);
        if (!stream.openedOk())
            throw RenderError("cannot read " + path(file) + ": " + stream.getStatus().getErrorMessage());
        juce::MidiFile midi;
        if (!midi.readFrom(stream))
            throw RenderError(path(file) + " is not a standard MIDI file");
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
    ProgressBar(juce::int64 samples, double seconds, bool quiet)
        : shown(!quiet && isatty(STDERR_FILENO) && seconds > 5.0), total(samples)
    {
    }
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

void printState(QuendaAudioProcessor &proc)
{
    juce::MemoryBlock state;
    proc.getStateInformation(state);
    std::cout << juce::String::fromUTF8(static_cast<const char *>(state.getData())) << std::endl;
}

// Whether voice k (0 for voice 1) is given an interval.
bool voiceGiven(const QuendaAudioProcessor &proc, int k)
{
    return k == 0 || proc.proj.param(intervalparam(k)).getivalue() != 0;
}

// The menu settings that decide what the voices sing, each voice's interval
// joined by " + ". The Key menu pads a one-letter major ("C  / Am") to line
// up in the editor; the picture's title drops the padding.
juce::String settingsText(const QuendaAudioProcessor &proc, bool padded = true)
{
    juce::String intervals = menuText(proc, param_pitch);
    for (int k = 1; k < maxvoices; ++k)
        if (voiceGiven(proc, k))
            intervals << " + " << menuText(proc, intervalparam(k));
    const juce::String key = menuText(proc, param_key);
    // The voicing where it is not the keyboard modes' own rule.
    juce::String function = menuText(proc, param_function);
    if (proc.proj.param(param_function).getivalue() == pfunction_force &&
        proc.proj.param(param_voicing).getivalue() != pvoicing_pitchclass)
        function << " (" << menuText(proc, param_voicing) << ")";
    juce::String text = intervals + ",  key " + (padded ? key : key.replace("  ", " ")) + ",  " + function +
                        ",  voice " + menuText(proc, param_voice);
    const int humanize = juce::roundToInt(proc.proj.param(param_humanize).getvalue());
    if (humanize > 0)
        text << ",  humanized " << humanize << " %";
    return text;
}

// How the two channels of a stereo file went through.
juce::String channelText(const QuendaAudioProcessor &proc, int channels)
{
    if (channels == 1)
        return "mono";
    const juce::String handling = menuText(proc, param_monostereo);
    return proc.proj.nengines == 2 ? "stereo, each channel its own voice (\"" + handling + "\")"
                                   : "stereo, the left channel alone on both (\"" + handling + "\")";
}

juce::String hz(double f) { return juce::String(f, 1) + " Hz (" + noteName(f) + ")"; }

// MIDI notes that nothing listens to, or a keyboard mode with no keyboard:
// the run works, but not as meant. Every Function entry after the first,
// "Normal Mode", follows the held notes.
void checkMidiUse(const QuendaAudioProcessor &proc, const RenderOptions &options)
{
    const bool keyboard = proc.proj.param(param_function).getivalue() != pfunction_normal;
    const juce::String function = "\"" + menuText(proc, param_function) + "\"";
    if (options.midi != juce::File() && !keyboard)
        warn(options, "--midi is ignored in " + function + "; only --function modu or force follow its notes");
    if (options.midi == juce::File() && keyboard)
        warn(options, function + " follows held MIDI notes, and without --midi none are held");
}

// Prepares the processor with the dry signal waiting for the voices, as
// "Aligned" has it; returns that wait, which the file takes off again, so
// that the voices and the dry signal sit on the input's timing whatever
// Latency the settings give the plug-in.
int prepare(QuendaAudioProcessor &proc, int channels, double rate, int block)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add(juce::AudioChannelSet::canonicalChannelSet(channels));
    layout.outputBuses.add(juce::AudioChannelSet::canonicalChannelSet(channels));
    if (!proc.setBusesLayout(layout))
        throw RenderError("the processor does not take " + juce::String(channels) + " channels");
    proc.controller.blevent(param_latency, static_cast<float>(platency_aligned));
    proc.prepareToPlay(rate, block);
    return proc.proj.reportedlatency(rate);
}

struct Rendered {
    std::vector<PitchPoint> points;  // after the detector's warm-up
    juce::int64 clipped = 0;         // samples beyond full scale in an integer output
    float peak = 0.0f;
};

// One voice rendered alone beside the real run, from the left input with
// the same settings and MIDI, so that its pitch can be measured: the others
// silent, it at 0 dB in the centre, Blend 1. Voice 1 still leads the
// detector, so the voice comes out as it does in the mix.
struct VoiceAlone {
    VoiceAlone(QuendaAudioProcessor &proc, int voice, double rate, int block) : k(voice), meter(rate)
    {
        juce::MemoryBlock state;
        proc.getStateInformation(state);
        alone.setStateInformation(state.getData(), static_cast<int>(state.getSize()));
        // As the editor's edits go, so the host's copy of each follows.
        for (int j = 0; j < maxvoices; ++j) {
            const pparam &level = alone.proj.param(levelparam(j));
            alone.controller.blevent(levelparam(j), j == k ? static_cast<float>(-level.min / level.range) : 0.0f);
            alone.controller.blevent(panparam(j), 0.5f);
        }
        alone.controller.blevent(param_blend, 1.0f);
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add(juce::AudioChannelSet::mono());
        layout.outputBuses.add(juce::AudioChannelSet::mono());
        alone.setBusesLayout(layout);
        alone.prepareToPlay(rate, block);
    }

    void push(const float *in, int n, juce::MidiBuffer &midi)
    {
        buffer.setSize(1, n, false, false, true);
        buffer.copyFrom(0, 0, in, n);
        alone.processBlock(buffer, midi);
        meter.push(in, buffer.getReadPointer(0), 1.0, n);
    }

    int k;
    QuendaAudioProcessor alone;
    VoiceMeter meter;
    juce::AudioBuffer<float> buffer;
};

// The block loop, as a host would run it, with a pitch reading per block.
// The first wait samples of output come before the input's timing and are
// dropped; the input is followed by as many of silence, so that the last
// note ends in the file.
Rendered process(QuendaAudioProcessor &proc, const InputAudio &input, juce::AudioFormatWriter &writer,
                 const juce::String &writefailure, MidiSchedule *midi, int wait, const RenderOptions &options)
{
    const int block = options.block;
    const bool measurevoice = options.plot != juce::File();
    const auto gain = static_cast<float>(juce::Decibels::decibelsToGain(options.gain));
    juce::AudioFormatReader &reader = input.reader();
    const int channels = static_cast<int>(reader.numChannels);
    const double rate = reader.sampleRate;
    const ppitchfx &engine = proc.proj.engines[0];
    std::vector<std::unique_ptr<VoiceAlone>> voices;
    if (measurevoice)
        for (int k = 0; k < maxvoices; ++k)
            if (voiceGiven(proc, k))
                voices.push_back(std::make_unique<VoiceAlone>(proc, k, rate, block));
    std::vector<float> dry(static_cast<size_t>(block));

    Rendered result;
    juce::AudioBuffer<float> buffer(channels, block);
    juce::MidiBuffer events;
    const juce::int64 total = input.length + wait;
    ProgressBar progress(total, static_cast<double>(input.length) / rate, options.quiet);
    for (juce::int64 at = 0; at < total;) {
        const int n = static_cast<int>(std::min<juce::int64>(block, total - at));
        const int inputpart = static_cast<int>(std::clamp<juce::int64>(input.length - at, 0, n));
        const juce::String when = seconds(static_cast<double>(std::min(at, input.length)) / rate);
        buffer.setSize(channels, n, false, false, true);
        buffer.clear();
        if (inputpart > 0 && !reader.read(&buffer, 0, inputpart, at, true, true))
            throw RenderError("reading the input failed at " + when);
        if (!voices.empty())
            std::copy_n(buffer.getReadPointer(0), n, dry.begin());
        if (midi != nullptr)
            midi->fill(events, at, n);
        proc.processBlock(buffer, events);

        for (const auto &voice : voices)
            voice->push(dry.data(), n, events);
        const double time = static_cast<double>(at + n) / rate;
        if (time >= warmup(engine.detector) && at + n <= input.length) {
            const bool below = engine.detector.below;
            PitchPoint point{time, below ? 0.0 : clearPitch(engine.detector), below, {}, {}};
            for (int k = 0; k < maxvoices; ++k)
                if (engine.slots[k].on)
                    point.target[k] = point.detected * engine.ratio(k);
            for (const auto &voice : voices)
                point.voice[voice->k] = voice->meter.pitch();
            result.points.push_back(point);
        }
        // The part of this block that lies on the input's timing.
        const int first = static_cast<int>(std::clamp<juce::int64>(wait - at, 0, n));
        const int kept = n - first;
        buffer.applyGain(first, kept, gain);
        if (!writer.isFloatingPoint())
            for (int ch = 0; ch < channels; ++ch)
                for (int i = first; i < n; ++i) {
                    const float v = std::fabs(buffer.getSample(ch, i));
                    result.clipped += v > 1.0f;
                    result.peak = std::max(result.peak, v);
                }

        if (kept > 0 && !writer.writeFromAudioSampleBuffer(buffer, first, kept))
            throw RenderError("writing the output failed at " + when + because(writefailure));
        at += n;
        progress.update(at);
    }
    return result;
}

void printSummary(const QuendaAudioProcessor &proc, const RenderOptions &options, const InputAudio &input,
                  const juce::String &samples, double elapsed, const Rendered &rendered)
{
    const juce::AudioFormatReader &reader = input.reader();
    const double duration = static_cast<double>(input.length) / reader.sampleRate;
    const juce::String output = options.output == standardstream ? "standard output" : path(fileArgument(options.output));
    std::cerr << input.name << " -> " << output << '\n'
              << "  " << settingsText(proc) << '\n'
              << "  " << seconds(duration) << ", " << juce::String(reader.sampleRate, 0) << " Hz, "
              << channelText(proc, static_cast<int>(reader.numChannels)) << ", " << samples << '\n'
              << "  rendered in " << seconds(elapsed) << ", " << juce::String(duration / std::max(elapsed, 1e-6), 1)
              << "x real time\n";
    if (const std::optional<PitchRange> range = detectedRange(rendered.points))
        std::cerr << "  detected pitch " << hz(range->low) << " to " << hz(range->high) << ", median "
                  << hz(range->median) << "; clear " << juce::roundToInt(100.0 * range->share) << "% of the time\n";
    else
        std::cerr << "  no pitch found\n";
    if (const double below = belowShare(rendered.points); below > 0.0) {
        const double lowest = pengineconfig::lowestnote(proc.proj.param(param_range).getivalue());
        std::cerr << "  below the Range's lowest note (" << noteName(lowest) << ") "
                  << juce::roundToInt(100.0 * below) << "% of the time: the voices are silent there\n";
    }
    if (options.plot != juce::File())
        std::cerr << "  plot " << path(options.plot) << '\n';
}

void render(QuendaAudioProcessor &proc, const RenderOptions &options)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();

    const bool tostdout = options.output == standardstream;
    const juce::File output = tostdout ? juce::File() : writtenFile(fileArgument(options.output));
    const juce::File plot = options.plot == juce::File() ? juce::File() : writtenFile(options.plot);
    const juce::File inputfile = options.input == standardstream ? juce::File() : fileArgument(options.input);
    if (tostdout && isatty(STDOUT_FILENO))
        throw RenderError("OUTPUT - writes audio to standard output, which is a terminal here; redirect it", 2);
    if (!tostdout)
        checkTarget(output, inputfile);
    if (plot != juce::File()) {
        checkTarget(plot, inputfile);
        if (plot == output)
            throw RenderError("the plot and the output are the same file: " + path(output));
        pictureFormat(plot);
    }

    const InputAudio input(formats, options.input);
    juce::AudioFormatReader &reader = input.reader();
    const double rate = reader.sampleRate;
    const int channels = static_cast<int>(reader.numChannels);
    // Standard output gets the format that every tool reads from a pipe.
    const OutputFormat format = tostdout ? chooseOutputFormat(formats, "standard output", ".wav", options.bits, reader)
                                         : chooseOutputFormat(formats, path(output), output.getFileExtension(),
                                                              options.bits, reader);
    if (input.length < input.promised)
        warn(options, input.name + " is cut short: its header gives " + seconds(input.promised / rate) +
                          ", the file holds " + seconds(input.length / rate) + "; rendering those");
    std::optional<MidiSchedule> midi;
    if (options.midi != juce::File())
        midi.emplace(options.midi, rate);
    chooseChannelHandling(proc, options, channels);
    if (options.printstate)
        printState(proc);
    checkMidiUse(proc, options);
    for (const juce::String &line : unheardSettings(proc, options, channels))
        warn(options, line);
    const int wait = prepare(proc, channels, rate, options.block);

    // Standard output gets the finished file, so a failed run sends nothing.
    const juce::TemporaryFile audiotemp = tostdout ? juce::TemporaryFile(".wav")
                                                   : juce::TemporaryFile(output, juce::TemporaryFile::useHiddenFile);
    const RemovedOnInterrupt audioguard(audiotemp.getFile());
    juce::String writefailure;
    std::unique_ptr<juce::OutputStream> file = createOutputFile(audiotemp.getFile(), writefailure);
    if (file == nullptr)
        throw RenderError("cannot write in " + path(audiotemp.getFile().getParentDirectory()) + because(writefailure));
    std::unique_ptr<juce::AudioFormatWriter> writer = createWriter(format, file.get(), rate, channels);
    if (writer == nullptr)
        throw RenderError(format.format->getFormatName() + " cannot store " + juce::String(rate) + " Hz, " +
                          juce::String(channels) + " channels, " + juce::String(format.bits) + "-bit");
    file.release();  // the writer owns it now
    const juce::String samples = sampleText(format, *writer);

    const double started = juce::Time::getMillisecondCounterHiRes();
    const Rendered rendered = process(proc, input, *writer, writefailure, midi ? &*midi : nullptr, wait, options);
    writer.reset();  // completes and closes the file
    if (writefailure.isNotEmpty())
        throw RenderError("writing the output failed" + because(writefailure));
    const double elapsed = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;
    // Some writers close without reporting failures, so the result is read
    // back before it may replace anything.
    if (const std::unique_ptr<juce::AudioFormatReader> written(formats.createReaderFor(audiotemp.getFile()));
        written == nullptr || written->lengthInSamples != input.length)
        throw RenderError("writing " + path(audiotemp.getFile()) + " failed");

    std::optional<juce::TemporaryFile> plottemp;
    std::optional<RemovedOnInterrupt> plotguard;
    if (plot != juce::File()) {
        plottemp.emplace(plot, juce::TemporaryFile::useHiddenFile);
        plotguard.emplace(plottemp->getFile());
        const juce::String title = input.name.fromLastOccurrenceOf("/", false, false) + ":  " + settingsText(proc, false);
        writePicture(*plottemp, drawPitchPlot(rendered.points, static_cast<double>(input.length) / rate, title));
    }
    if (tostdout)
        copyToStandardOutput(audiotemp.getFile());
    else
        commit(audiotemp);
    if (plottemp)
        commit(*plottemp);
    if (!options.quiet)
        printSummary(proc, options, input, samples, elapsed, rendered);
    if (rendered.clipped > 0) {
        const double peak = juce::Decibels::gainToDecibels(rendered.peak);
        // Lowered in half-dB steps to strictly under full scale: the gain
        // comes after everything else, so the peak moves with it exactly.
        const double under = options.gain - std::floor(2.0 * peak + 1.0) / 2.0;
        warn(options, juce::String(rendered.clipped) + " samples clipped in the " + samples + " output (peak " +
                          juce::String(peak, 1) + " dBFS); use --gain " + juce::String(under, 1) +
                          " to keep it under 0 dBFS, or write a 32-bit WAV");
    }
}

}  // namespace

int main(int argc, char *argv[])
{
    handleInterrupts();
    juce::ScopedJuceInitialiser_GUI framework;
    try {
        const RenderOptions options = parseCommandLine(juce::StringArray(argv + 1, argc - 1));
        if (options.version) {
            std::cout << "mirovane-render " << MIROVANE_VERSION << std::endl;
            return 0;
        }
        QuendaAudioProcessor proc;
        if (options.help) {
            std::cout << helpText(proc);
            return 0;
        }
        if (options.listpresets) {
            for (int n = 0; n < presetcount; ++n)
                std::cout << factorypresets[n].name << '\n';
            return 0;
        }
        applySettings(proc, options);
        if (options.input.isEmpty()) {
            printState(proc);
            return 0;
        }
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
