// SPDX-License-Identifier: AGPL-3.0-or-later
// The renderer run end to end on small generated files.
#include "renderrig.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

using namespace renderrig;
using testsignals::cents;
using testsignals::harmonictone;

namespace {

constexpr double rate = 44100.0;

// Strongest frequency of the first channel between two times (seconds).
double pitchBetween(const Audio &audio, double from, double to)
{
    return testsignals::peakfrequency(audio.channels[0], static_cast<int>(from * audio.rate),
                                      static_cast<int>((to - from) * audio.rate), audio.rate);
}

juce::MemoryBlock bytesOf(const juce::File &file)
{
    juce::MemoryBlock bytes;
    EXPECT_TRUE(file.loadFileAsData(bytes)) << file.getFullPathName();
    return bytes;
}

class Render : public Folder {};

}  // namespace

struct IntervalCase {
    const char *pitch;
    double expected;  // Hz, for a 220 Hz input
};

void PrintTo(const IntervalCase &c, std::ostream *os) { *os << c.pitch; }

class Intervals : public Folder, public ::testing::WithParamInterface<IntervalCase> {};

TEST_P(Intervals, MoveA220HzTone)
{
    writeAudio(file("in.wav"), mono(harmonictone(220.0, rate, 2 * 44100)));
    const Outcome run = render({"--pitch", GetParam().pitch, "--blend", "1", at("in.wav"), at("out.wav")});
    ASSERT_EQ(run.exitcode, 0) << run.text;
    const double f = pitchBetween(readAudio(file("out.wav")), 0.5, 2.0);
    EXPECT_NEAR(cents(f, GetParam().expected), 0.0, 5.0) << f << " Hz";
}

INSTANTIATE_TEST_SUITE_P(Render, Intervals,
                         ::testing::Values(IntervalCase{"+12", 440.0}, IntervalCase{"-12", 110.0},
                                           IntervalCase{"+7", 329.63},
                                           // A in "C  / Am": a whole tone up, to B
                                           IntervalCase{"2nd Harmony +2/+1", 246.94}));

TEST_F(Render, SummaryGivesDurationSpeedAndDetectedRange)
{
    writeAudio(file("tone.wav"), mono(harmonictone(220.0, rate, 44100)));
    const Outcome tone = render({at("tone.wav"), at("out.wav")});
    ASSERT_EQ(tone.exitcode, 0) << tone.text;
    EXPECT_NE(tone.text.find("1.00 s, 44100 Hz, mono, 24-bit"), std::string::npos) << tone.text;
    EXPECT_NE(tone.text.find("x real time"), std::string::npos) << tone.text;
    EXPECT_EQ(tone.text.find('\r'), std::string::npos) << "no progress bar without a terminal";

    // The range spans every reading, the detector's first guesses included.
    const size_t range = tone.text.find("detected pitch ");
    ASSERT_NE(range, std::string::npos) << tone.text;
    double low = 0.0, high = 0.0;
    ASSERT_EQ(std::sscanf(tone.text.c_str() + range, "detected pitch %lf Hz (%*[^)]) to %lf Hz", &low, &high), 2);
    EXPECT_LE(low, 220.5);
    EXPECT_GE(high, 219.5);

    writeAudio(file("silence.wav"), mono(testsignals::silence(22050)));
    const Outcome silence = render({at("silence.wav"), at("out.wav")});
    EXPECT_NE(silence.text.find("no pitch detected"), std::string::npos) << silence.text;
}

TEST_F(Render, StateTextAndMenuSettingsGiveTheSameOutput)
{
    writeAudio(file("in.wav"), mono(harmonictone(196.0, rate, 44100)));
    const juce::String state = "0.250,0.750,0.100,0.636,0.000,0.000,0.000,0.000";
    // As a host saves it: the text and its zero byte.
    ASSERT_TRUE(file("state.bin").replaceWithData(state.toRawUTF8(), state.getNumBytesAsUTF8() + 1));

    const std::vector<juce::StringArray> spellings = {
        {"--pitch", "5th Harmony +6/+7", "--key", "G  / Em", "--transient", "Transient Fix Off", "--blend", "0.25",
         "--detune", "0.5", "--function", "Normal Mode"},
        {"--pitch", "5th", "--key", "em", "--transient", "OFF", "--blend", "0.25", "--detune", "0.5"},
        {"--state", state},
        {"--state-file", at("state.bin")},
        // the state first, then the settings over it
        {"--state", "0.250,0.750,0.433,0.000,0.000,0.000,0.000,0.000", "--pitch", "5th", "--key", "G"},
    };
    juce::MemoryBlock first;
    for (juce::StringArray args : spellings) {
        args.addArray({"--print-state", at("in.wav"), at("out.wav")});
        const Outcome run = render(args, Stream::out);
        ASSERT_EQ(run.exitcode, 0) << args.joinIntoString(" ");
        EXPECT_EQ(run.text, state + "\n") << args.joinIntoString(" ");
        const juce::MemoryBlock bytes = bytesOf(file("out.wav"));
        if (first.isEmpty())
            first = bytes;
        else
            EXPECT_EQ(bytes, first) << args.joinIntoString(" ");
    }

    ASSERT_EQ(render({at("in.wav"), at("default.wav")}).exitcode, 0);
    EXPECT_NE(bytesOf(file("default.wav")), first) << "the settings must make a difference";
}

TEST_F(Render, PrintStateAloneNeedsNoFiles)
{
    const Outcome run = render({"--pitch", "-12", "--function", "modu", "--stereo", "--print-state"}, Stream::out);
    EXPECT_EQ(run.exitcode, 0);
    EXPECT_EQ(run.text, "0.500,0.500,1.000,0.000,1.000,1.000,0.000,0.500\n");
}

struct ShortForm {
    const char *option;
    const char *value;
    const char *state;
};

void PrintTo(const ShortForm &c, std::ostream *os) { *os << c.option << ' ' << c.value; }

class ShortForms : public ::testing::TestWithParam<ShortForm> {};

TEST_P(ShortForms, SelectTheirEntry)
{
    const Outcome run = render({GetParam().option, GetParam().value, "--print-state"}, Stream::out);
    EXPECT_EQ(run.exitcode, 0);
    EXPECT_EQ(run.text, std::string(GetParam().state) + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Render, ShortForms,
    ::testing::Values(ShortForm{"--pitch", "2nd", "0.500,0.500,0.000,0.000,1.000,0.000,0.000,0.000"},
                      ShortForm{"--pitch", "7TH", "0.500,0.500,0.167,0.000,1.000,0.000,0.000,0.000"},
                      ShortForm{"--pitch", "0", "0.500,0.500,0.200,0.000,1.000,0.000,0.000,0.000"},
                      ShortForm{"--pitch", "7", "0.500,0.500,0.433,0.000,1.000,0.000,0.000,0.000"},
                      ShortForm{"--pitch", "+7", "0.500,0.500,0.433,0.000,1.000,0.000,0.000,0.000"},
                      ShortForm{"--pitch", "-1", "0.500,0.500,0.633,0.000,1.000,0.000,0.000,0.000"},
                      ShortForm{"--key", "G", "0.500,0.500,0.033,0.636,1.000,0.000,0.000,0.000"},
                      ShortForm{"--key", "c#", "0.500,0.500,0.033,0.091,1.000,0.000,0.000,0.000"},
                      ShortForm{"--key", "A#m", "0.500,0.500,0.033,0.091,1.000,0.000,0.000,0.000"},
                      ShortForm{"--key", "g#m", "0.500,0.500,0.033,1.000,1.000,0.000,0.000,0.000"},
                      ShortForm{"--key", "F# / D#m", "0.500,0.500,0.033,0.545,1.000,0.000,0.000,0.000"},
                      ShortForm{"--transient", "off", "0.500,0.500,0.033,0.000,0.000,0.000,0.000,0.000"},
                      ShortForm{"--function", "Force", "0.500,0.500,0.033,0.000,1.000,0.000,0.000,1.000"},
                      ShortForm{"--function", "Keyboard-Modu Mode", "0.500,0.500,0.033,0.000,1.000,0.000,0.000,0.500"},
                      ShortForm{"--blend", "0.75", "0.750,0.500,0.033,0.000,1.000,0.000,0.000,0.000"},
                      ShortForm{"--detune", "-1", "0.500,0.000,0.033,0.000,1.000,0.000,0.000,0.000"}));

struct VoiceCase {
    std::vector<std::string> args;
    const char *voice;  // as the summary names it
    const char *state;
};

void PrintTo(const VoiceCase &c, std::ostream *os)
{
    for (const std::string &arg : c.args)
        *os << arg << ' ';
}

class Voices : public Folder, public ::testing::WithParamInterface<VoiceCase> {};

// The same run gives its state on stdout and its summary on stderr.
TEST_P(Voices, AreNamedInTheSummaryAndKeptInTheState)
{
    writeAudio(file("in.wav"), mono(harmonictone(220.0, rate, 4410)));
    juce::StringArray args;
    for (const std::string &arg : GetParam().args)
        args.add(arg);
    args.addArray({"--print-state", at("in.wav"), at("out.wav")});

    const Outcome state = render(args, Stream::out);
    ASSERT_EQ(state.exitcode, 0) << args.joinIntoString(" ");
    EXPECT_EQ(state.text, std::string(GetParam().state) + "\n");
    const Outcome summary = render(args);
    ASSERT_EQ(summary.exitcode, 0) << summary.text;
    EXPECT_NE(summary.text.find(std::string(",  voice ") + GetParam().voice + "\n"), std::string::npos)
        << summary.text;
}

INSTANTIATE_TEST_SUITE_P(
    Render, Voices,
    ::testing::Values(
        VoiceCase{{"--voice", "natural"}, "Natural", "0.500,0.500,0.033,0.000,1.000,0.000,0.000,0.000,1.000"},
        VoiceCase{{"--voice", "Exact"}, "Exact", "0.500,0.500,0.033,0.000,1.000,0.000,0.000,0.000,0.500"},
        VoiceCase{{}, "Classic", "0.500,0.500,0.033,0.000,1.000,0.000,0.000,0.000"},
        VoiceCase{{"--state", "0.250,0.750,0.433,0.636,0.000,0.000,0.000,0.000,1.000"}, "Natural",
                  "0.250,0.750,0.433,0.636,0.000,0.000,0.000,0.000,1.000"},
        // the state first, then the option over it, whatever their order
        VoiceCase{{"--state", "0.250,0.750,0.433,0.636,0.000,0.000,0.000,0.000,1.000", "--voice", "EXACT"}, "Exact",
                  "0.250,0.750,0.433,0.636,0.000,0.000,0.000,0.000,0.500"},
        VoiceCase{{"--state", "0.250,0.750,0.433,0.636,0.000,0.000,0.000,0.000,1.000", "--voice", "CLASSIC"},
                  "Classic", "0.250,0.750,0.433,0.636,0.000,0.000,0.000,0.000"},
        VoiceCase{{"--voice", "Natural", "--state", "0.250,0.750,0.433,0.636,0.000,0.000,0.000,0.000"}, "Natural",
                  "0.250,0.750,0.433,0.636,0.000,0.000,0.000,0.000,1.000"}));

TEST_F(Render, MidiNotesAndWheelMoveTheVoiceWhereTheyFall)
{
    writeAudio(file("in.wav"), mono(harmonictone(220.0, rate, 4 * 44100)));
    // A conductor track at 60 bpm makes a quarter note last a second; read at
    // the default 120 bpm every event would come a second early.
    juce::MidiMessageSequence conductor, notes;
    conductor.addEvent(juce::MidiMessage::tempoMetaEvent(1000000), 0.0);
    notes.addEvent(juce::MidiMessage::noteOn(1, 64, juce::uint8(100)), 960.0);  // E4 at 2 s
    notes.addEvent(juce::MidiMessage::pitchWheel(1, 16383), 1440.0);            // +2 semitones at 3 s
    juce::MidiFile midi;
    midi.setTicksPerQuarterNote(480);
    midi.addTrack(conductor);
    midi.addTrack(notes);
    {
        juce::FileOutputStream stream(file("keys.mid"));
        ASSERT_TRUE(stream.openedOk());
        ASSERT_TRUE(midi.writeTo(stream));
    }

    const Outcome run =
        render({"--function", "force", "--blend", "1", "--midi", at("keys.mid"), at("in.wav"), at("out.wav")});
    ASSERT_EQ(run.exitcode, 0) << run.text;
    const Audio out = readAudio(file("out.wav"));

    // Keyboard-Force takes the detected A to the held note's pitch class, C
    // while none is held. The right note is what counts here, not its fine
    // tuning: the engine's whole-sample hop leaves some intervals up to about
    // 11 cents sharp.
    struct Window {
        double from, to, expected;
    };
    for (const Window w : {Window{1.0, 1.9, 261.63}, Window{2.3, 2.9, 329.63}, Window{3.3, 3.9, 369.99}}) {
        const double f = pitchBetween(out, w.from, w.to);
        EXPECT_NEAR(cents(f, w.expected), 0.0, 15.0) << f << " Hz from " << w.from << " s";
    }
}

TEST_F(Render, PlotIsA1200By500Png)
{
    writeAudio(file("in.wav"), mono(harmonictone(220.0, rate, 44100)));
    const Outcome run = render({"--plot", at("pitch.png"), at("in.wav"), at("out.wav")});
    ASSERT_EQ(run.exitcode, 0) << run.text;

    const juce::MemoryBlock png = bytesOf(file("pitch.png"));
    ASSERT_GT(png.getSize(), 24u);
    const auto *b = static_cast<const uint8_t *>(png.getData());
    EXPECT_EQ(std::memcmp(b, "\x89PNG\r\n\x1a\n", 8), 0);
    EXPECT_EQ(std::memcmp(b + 12, "IHDR", 4), 0);
    const auto bigendian = [b](int at) { return (b[at] << 24) | (b[at + 1] << 16) | (b[at + 2] << 8) | b[at + 3]; };
    EXPECT_EQ(bigendian(16), 1200);
    EXPECT_EQ(bigendian(20), 500);

    const juce::Image image = juce::ImageFileFormat::loadFrom(file("pitch.png"));
    ASSERT_TRUE(image.isValid());
    EXPECT_EQ(image.getWidth(), 1200);
    EXPECT_EQ(image.getHeight(), 500);
}

TEST_F(Render, ReplacesAnExistingOutputAndLeavesNothingElse)
{
    writeAudio(file("in.wav"), mono(harmonictone(220.0, rate, 4410)));
    ASSERT_TRUE(file("out.wav").replaceWithText("an earlier render"));
    ASSERT_EQ(render({at("in.wav"), at("out.wav")}).exitcode, 0);

    EXPECT_EQ(readAudio(file("out.wav")).channels.at(0).size(), 4410u);
    juce::StringArray names;
    for (const juce::File &f : dir.findChildFiles(juce::File::findFilesAndDirectories, false))
        names.add(f.getFileName());
    names.sort(false);
    EXPECT_EQ(names, juce::StringArray({"in.wav", "out.wav"}));
}

struct FormatCase {
    const char *in, *out;
    double rate;
    int channels, bits;
    const char *bitsoption;  // nullptr: keep the input's
    int outbits;
};

void PrintTo(const FormatCase &c, std::ostream *os)
{
    *os << c.in << " to " << c.out << ", " << c.rate << " Hz, " << c.channels << " channels, " << c.bits << " bits";
}

class Formats : public Folder, public ::testing::WithParamInterface<FormatCase> {};

// With Blend 0 the processor passes its input through unchanged, so what
// comes back must be the input's samples, in the input's shape.
TEST_P(Formats, KeepRateChannelsDepthAndSamples)
{
    const FormatCase c = GetParam();
    const int n = static_cast<int>(0.3 * c.rate);
    Audio in{c.rate, c.bits, {testsignals::tone(220.0, c.rate, n, 0.5)}};
    if (c.channels == 2)
        in.channels.push_back(testsignals::tone(330.0, c.rate, n, 0.4));
    writeAudio(file(c.in), in);

    juce::StringArray args{"--blend", "0"};
    if (c.channels == 2)
        args.add("--stereo");
    if (c.bitsoption != nullptr)
        args.addArray({"--bits", c.bitsoption});
    args.addArray({at(c.in), at(c.out)});
    const Outcome run = render(args);
    ASSERT_EQ(run.exitcode, 0) << run.text;

    const Audio written = readAudio(file(c.in));
    const Audio out = readAudio(file(c.out));
    EXPECT_EQ(out.rate, c.rate);
    ASSERT_EQ(out.channels.size(), static_cast<size_t>(c.channels));
    EXPECT_EQ(out.bits, c.outbits);
    // A smaller depth rounds to its own step.
    const double tolerance = c.outbits < c.bits ? 1.0 / (1 << (c.outbits - 1)) : 0.0;
    for (int ch = 0; ch < c.channels; ++ch) {
        ASSERT_EQ(out.channels[ch].size(), written.channels[ch].size());
        double worst = 0.0;
        for (size_t i = 0; i < out.channels[ch].size(); ++i)
            worst = std::max(worst, std::abs(out.channels[ch][i] - written.channels[ch][i]));
        EXPECT_LE(worst, tolerance) << "channel " << ch;
    }
}

INSTANTIATE_TEST_SUITE_P(Render, Formats,
                         ::testing::Values(FormatCase{"in.wav", "out.wav", 48000.0, 2, 16, nullptr, 16},
                                           FormatCase{"in.wav", "out.wav", 22050.0, 1, 32, nullptr, 32},
                                           FormatCase{"in.wav", "out.wav", 44100.0, 1, 24, "16", 16},
                                           FormatCase{"in.aiff", "out.aiff", 44100.0, 2, 24, nullptr, 24},
                                           FormatCase{"in.aif", "out.aif", 48000.0, 1, 16, nullptr, 16},
                                           FormatCase{"in.flac", "out.flac", 44100.0, 1, 24, nullptr, 24},
                                           FormatCase{"in.flac", "out.flac", 96000.0, 2, 16, nullptr, 16},
                                           FormatCase{"in.wav", "out.flac", 44100.0, 2, 24, nullptr, 24},
                                           FormatCase{"in.flac", "out.wav", 48000.0, 1, 16, "32", 32}));
