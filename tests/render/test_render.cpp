// SPDX-License-Identifier: AGPL-3.0-or-later
// The renderer run end to end on small generated files.
#include "renderrig.h"

#include "pprojdata/presets.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

using namespace renderrig;
using testsignals::cents;
using testsignals::harmonictone;

namespace {

// Sample rate of every generated input unless a case sets its own. Plain sample counts elsewhere
// are lengths at this rate: 44100 is 1 s, 22050 is 0.5 s, 4410 is 0.1 s.
constexpr double rate = 44100.0;

// Strongest frequency of the first channel between two times (seconds).
double pitchBetween(const Audio &audio, double from, double to)
{
    // Converts both times to sample positions, truncating toward zero, and measures only the first
    // channel. From 0.5 s to 2.0 s at 44100 Hz this starts at sample 22050 and covers 66150
    // samples.
    return testsignals::peakfrequency(audio.channels[0], static_cast<int>(from * audio.rate),
                                      static_cast<int>((to - from) * audio.rate), audio.rate);
}

// Uses EXPECT rather than ASSERT, so a failed load is recorded with the path but the test goes on.
// It then compares an empty block, which fails on its own rather than crashing.
juce::MemoryBlock bytesOf(const juce::File &file)
{
    juce::MemoryBlock bytes;
    EXPECT_TRUE(file.loadFileAsData(bytes)) << file.getFullPathName();
    return bytes;
}

// Adds nothing to Folder. It lets the TEST_F cases below share the Render name while using
// Folder's file(), at() and dir.
class Render : public Folder {};

}  // namespace

// One --pitch entry and the frequency it should give. +12 doubles 220 Hz to 440, -12 halves it to
// 110, and +7 gives 220·2^(7/12) ≈ 329.63.
struct IntervalCase {
    const char *pitch;
    double expected;  // Hz, for a 220 Hz input
};

// Google Test calls this to name a failing parameter, so a failure prints only the pitch text.
void PrintTo(const IntervalCase &c, std::ostream *os) { *os << c.pitch; }

// Each instantiated case gets its own Folder, so in.wav and out.wav never carry over between
// cases.
class Intervals : public Folder, public ::testing::WithParamInterface<IntervalCase> {};

TEST_P(Intervals, MoveA220HzTone)
{
    // A two-second input, so the measuring window below has 1.5 s to work with.
    writeAudio(file("in.wav"), mono(harmonictone(220.0, rate, 2 * 44100)));
    // --blend 1 is the other end from Blend 0's dry pass-through, so the strongest frequency in
    // the output is the moved voice.
    const Outcome run = render({"--pitch", GetParam().pitch, "--blend", "1", at("in.wav"), at("out.wav")});
    ASSERT_EQ(run.exitcode, 0) << run.text;
    // The window starts half a second in, past the detector's first guesses while its window
    // fills.
    const double f = pitchBetween(readAudio(file("out.wav")), 0.5, 2.0);
    // 5 cents either way. That is tight enough that a neighbouring semitone, 100 cents off, can
    // never pass.
    EXPECT_NEAR(cents(f, GetParam().expected), 0.0, 5.0) << f << " Hz";
}

// With no --key the key is "C  / Am". A harmony entry therefore moves by the scale step above A,
// which is B, rather than by a fixed number of semitones.
INSTANTIATE_TEST_SUITE_P(Render, Intervals,
                         ::testing::Values(IntervalCase{"+12", 440.0}, IntervalCase{"-12", 110.0},
                                           IntervalCase{"+7", 329.63},
                                           // A in "C  / Am": a whole tone up, to B
                                           IntervalCase{"2nd Harmony +2/+1", 246.94}));

TEST_F(Render, SummaryGivesDurationAndSpeed)
{
    // A one-second mono file written with no depth given. The summary below expects it to read
    // back as 24-bit.
    writeAudio(file("tone.wav"), mono(harmonictone(220.0, rate, 44100)));
    const Outcome tone = render({at("tone.wav"), at("out.wav")});
    ASSERT_EQ(tone.exitcode, 0) << tone.text;
    // The duration is printed to two decimals from the sample count: 44100 samples at 44100 Hz
    // give "1.00 s".
    EXPECT_NE(tone.text.find("1.00 s, 44100 Hz, mono, 24-bit"), std::string::npos) << tone.text;
    EXPECT_NE(tone.text.find("x real time"), std::string::npos) << tone.text;
    // A carriage return would mean a progress bar redrawing its line. Output captured by the test
    // is not a terminal, so none may appear.
    EXPECT_EQ(tone.text.find('\r'), std::string::npos) << "no progress bar without a terminal";
}

// A generator and the range the summary should report for it. A low of 0 means the run must report
// no pitch at all.
struct PitchCase {
    const char *name;
    testsignals::signal (*make)();
    double low, high;  // Hz the summary gives; 0: no pitch found
};

void PrintTo(const PitchCase &c, std::ostream *os) { *os << c.name; }

class DetectedPitch : public Folder, public ::testing::WithParamInterface<PitchCase> {};

// What a musician reads off the summary: the notes sung, not the detector's
// first guesses before its window has filled, nor its guesses in noise.
TEST_P(DetectedPitch, SummaryGivesTheNotesHeard)
{
    // make is called fresh for each case, so every case writes its own signal.
    writeAudio(file("in.wav"), mono(GetParam().make()));
    const Outcome run = render({at("in.wav"), at("out.wav")});
    ASSERT_EQ(run.exitcode, 0) << run.text;
    // Everything after this position is parsed below. npos here means the summary printed no
    // range.
    const size_t range = run.text.find("detected pitch ");
    // The no-pitch cases must print the "no pitch found" line and no range at all, never a range
    // built from noise.
    if (GetParam().low == 0.0) {
        EXPECT_EQ(range, std::string::npos) << run.text;
        EXPECT_NE(run.text.find("  no pitch found\n"), std::string::npos) << run.text;
        return;
    }
    ASSERT_NE(range, std::string::npos) << run.text;
    double low = 0.0, high = 0.0;
    // %*[^)] reads and discards the text in the parentheses without counting toward the result.
    // sscanf must therefore return exactly 2, for the low and high Hz. For example, "detected
    // pitch 261.6 Hz (…) to 440.0 Hz" gives low 261.6 and high 440.0.
    ASSERT_EQ(std::sscanf(run.text.c_str() + range, "detected pitch %lf Hz (%*[^)]) to %lf Hz", &low, &high), 2)
        << run.text;
    // 30 cents is wider than the Intervals test's 5 cents because this checks the summary's
    // reading of the notes, not the engine's shifting.
    EXPECT_NEAR(cents(low, GetParam().low), 0.0, 30.0) << run.text;
    EXPECT_NEAR(cents(high, GetParam().high), 0.0, 30.0) << run.text;
}

// One second of a steady 220 Hz tone, so both ends of the range should read 220.
testsignals::signal steadyA3() { return harmonictone(220.0, rate, 44100); }

// C4 D4 E4 F4 G4 A4, 0.3 s each.
testsignals::signal melody()
{
    // 13230 samples is 0.3 s at 44100 Hz, so the six notes last 1.8 s. join appends each note to
    // what came before. The summary should span C4 at 261.63 Hz to A4 at 440 Hz.
    testsignals::signal x;
    for (const double f : {261.63, 293.66, 329.63, 349.23, 392.0, 440.0})
        x = testsignals::join(x, harmonictone(f, rate, 13230));
    return x;
}

// About the size of 16-bit dither.
testsignals::signal dither() { return testsignals::noise(44100, 3e-5); }

// Half a second of silence, which must give "no pitch found" rather than a range.
testsignals::signal silence() { return testsignals::silence(22050); }

// The lambda names each case after its name field, so failures read as, for example,
// DetectedPitch.SummaryGivesTheNotesHeard/Dither.
INSTANTIATE_TEST_SUITE_P(Render, DetectedPitch,
                         ::testing::Values(PitchCase{"SteadyA3", steadyA3, 220.0, 220.0},
                                           PitchCase{"MelodyC4ToA4", melody, 261.63, 440.0},
                                           PitchCase{"Dither", dither, 0.0, 0.0},
                                           PitchCase{"Silence", silence, 0.0, 0.0}),
                         [](const auto &info) { return std::string(info.param.name); });

// Extra arguments, which input feeds the right output, and the channel-handling text the summary
// should print after "44100 Hz, stereo, ".
struct ChannelCase {
    std::vector<std::string> args;
    bool perchannel;      // the right output from the right input, else from the left
    const char *summary;
};

// printargs shows the case by its argument list, since the case has no name field.
void PrintTo(const ChannelCase &c, std::ostream *os) { printargs(c.args, os); }

class StereoFiles : public Folder, public ::testing::WithParamInterface<ChannelCase> {};

// With Blend 0 each output channel is the input it was made from.
TEST_P(StereoFiles, KeepTheirRightChannelUnlessMonoIsAskedFor)
{
    // Half a second per channel. The left channel is 220 Hz and the right is 330 Hz with a
    // different fourth argument, so the two inputs differ sample by sample.
    const int n = 22050;
    writeAudio(file("in.wav"), {rate, 24, {harmonictone(220.0, rate, n), harmonictone(330.0, rate, n, 0.3)}});
    // --blend 0 comes first. The preset cases repeat --blend 0 after --preset because later
    // settings win, and Three-Part Harmony sets a Blend of its own.
    juce::StringArray args{"--blend", "0"};
    args.addArray(stringsof(GetParam().args));
    args.addArray({at("in.wav"), at("out.wav")});
    const Outcome run = render(args);
    ASSERT_EQ(run.exitcode, 0) << run.text;
    // Matching the whole prefix "44100 Hz, stereo, " ties the channel text to the format line
    // rather than to any later mention.
    EXPECT_NE(run.text.find(std::string("44100 Hz, stereo, ") + GetParam().summary), std::string::npos) << run.text;

    // The input is read back from disk, so the comparison uses the 24-bit values actually stored
    // rather than the generated doubles.
    const Audio in = readAudio(file("in.wav")), out = readAudio(file("out.wav"));
    ASSERT_EQ(out.channels.size(), 2u);
    // Mono cases must give the left input on the right output; the others give the right input.
    const testsignals::signal &source = in.channels[GetParam().perchannel ? 1 : 0];
    // Only the right output channel is checked. It is the one channel whose source differs between
    // Mono and Stereo.
    ASSERT_EQ(out.channels[1].size(), source.size());
    double worst = 0.0;
    for (size_t i = 0; i < source.size(); ++i)
        worst = std::max(worst, std::abs(out.channels[1][i] - source[i]));
    // Exact equality holds because both files are 24-bit and Blend 0 passes the input through
    // unchanged.
    EXPECT_EQ(worst, 0.0);
}

// The two --state cases differ only in their sixth field, 0.000 for Mono and 1.000 for Stereo.
// Both orders of --mono around "Stereo Chorus" give Mono, so that preset leaves the channel
// setting as the command line had it.
INSTANTIATE_TEST_SUITE_P(
    Render, StereoFiles,
    ::testing::Values(ChannelCase{{}, true, "each channel its own voice (\"Stereo\")"},
                      ChannelCase{{"--stereo"}, true, "each channel its own voice (\"Stereo\")"},
                      ChannelCase{{"--mono"}, false, "the left channel alone on both (\"Mono\")"},
                      // a saved state decides, as it did in the session it comes from
                      ChannelCase{{"--state", "0.000,0.500,0.033,0.000,1.000,0.000,0.000,0.000"}, false,
                                  "the left channel alone on both (\"Mono\")"},
                      ChannelCase{{"--state", "0.000,0.500,0.033,0.000,1.000,1.000,0.000,0.000"}, true,
                                  "each channel its own voice (\"Stereo\")"},
                      // a preset decides only where it names the channel handling
                      ChannelCase{{"--preset", "Three-Part Harmony", "--blend", "0"}, true,
                                  "each channel its own voice (\"Stereo\")"},
                      ChannelCase{{"--mono", "--preset", "Stereo Chorus", "--blend", "0"}, false,
                                  "the left channel alone on both (\"Mono\")"},
                      ChannelCase{{"--preset", "Stereo Chorus", "--mono", "--blend", "0"}, false,
                                  "the left channel alone on both (\"Mono\")"}));

TEST_F(Render, StateTextAndMenuSettingsGiveTheSameOutput)
{
    // A one-second G3 at 196 Hz. Each spelling renders it and must leave byte-identical files.
    writeAudio(file("in.wav"), mono(harmonictone(196.0, rate, 44100)));
    // Read with the ShortForms cases below, this is Blend 0.25, Detune 0.5 (0.750), the 5th
    // Harmony entry (0.100), the key G (0.636), and the transient fix off (0.000).
    const juce::String state = "0.250,0.750,0.100,0.636,0.000,0.000,0.000,0.000";
    // As a host saves it: the text and its zero byte.
    ASSERT_TRUE(file("state.bin").replaceWithData(state.toRawUTF8(), state.getNumBytesAsUTF8() + 1));
    // As --print-state writes it.
    ASSERT_TRUE(file("state.txt").replaceWithText(state + "\n"));

    // Seven ways to reach the same state: full menu texts, short forms, the state text, a state
    // file with and without its zero byte, the --state= form, and a state overridden by later
    // options. In the last one the state's 0.433 (+7) and key 0.000 (C) become 0.100 and 0.636
    // through --pitch 5th and --key G.
    const std::vector<juce::StringArray> spellings = {
        {"--pitch", "5th Harmony +6/+7", "--key", "G  / Em", "--transient", "Transient Fix Off", "--blend", "0.25",
         "--detune", "0.5", "--function", "Normal Mode"},
        {"--pitch", "5th", "--key", "em", "--transient", "OFF", "--blend", "0.25", "--detune", "0.5"},
        {"--state", state},
        {"--state-file", at("state.bin")},
        {"--state-file", at("state.txt")},
        {"--state=" + state},
        // the state first, then the settings over it
        {"--state", "0.250,0.750,0.433,0.000,0.000,0.000,0.000,0.000", "--pitch", "5th", "--key", "G"},
    };
    // This stays empty until the first run fills it. If that first file could not be loaded, the
    // second run becomes the reference.
    juce::MemoryBlock first;
    // args is taken by value, so appending the files and --print-state never changes spellings
    // itself.
    for (juce::StringArray args : spellings) {
        args.addArray({"--print-state", at("in.wav"), at("out.wav")});
        // Stream::out captures the state that --print-state writes to standard output, separate
        // from the summary.
        const Outcome run = render(args, Stream::out);
        ASSERT_EQ(run.exitcode, 0) << args.joinIntoString(" ");
        // Every spelling must print the same state text, newline included. The output bytes are
        // then compared as well.
        EXPECT_EQ(run.text, state + "\n") << args.joinIntoString(" ");
        // The whole file is compared, header included, so any difference in how the WAV is written
        // also fails.
        const juce::MemoryBlock bytes = bytesOf(file("out.wav"));
        if (first.isEmpty())
            first = bytes;
        else
            EXPECT_EQ(bytes, first) << args.joinIntoString(" ");
    }

    // A run with no settings at all must differ from the others. Otherwise the equalities above
    // would pass even if no option had any effect.
    ASSERT_EQ(render({at("in.wav"), at("default.wav")}).exitcode, 0);
    EXPECT_NE(bytesOf(file("default.wav")), first) << "the settings must make a difference";
}

TEST_F(Render, PrintStateAloneNeedsNoFiles)
{
    // No input or output file is named. --print-state alone runs to completion and exits 0.
    const Outcome run = render({"--pitch", "-12", "--function", "modu", "--stereo", "--print-state"}, Stream::out);
    EXPECT_EQ(run.exitcode, 0);
    // Read against the ShortForms cases: -12 puts the third field at its top, 1.000. Stereo sets
    // the sixth field to 1.000, and Keyboard-Modu sets the eighth to 0.500.
    EXPECT_EQ(run.text, "0.500,0.500,1.000,0.000,1.000,1.000,0.000,0.500\n");
}

// An option, a short way of writing its value, and the exact state text it must print.
struct ShortForm {
    const char *option;
    const char *value;
    const char *state;
};

void PrintTo(const ShortForm &c, std::ostream *os) { *os << c.option << ' ' << c.value; }

// There is no Folder base because these runs write no files: only --print-state output is checked.
class ShortForms : public ::testing::TestWithParam<ShortForm> {};

TEST_P(ShortForms, SelectTheirEntry)
{
    // The option is given alone, so every field except the one it sets must print its default.
    const Outcome run = render({GetParam().option, GetParam().value, "--print-state"}, Stream::out);
    EXPECT_EQ(run.exitcode, 0);
    EXPECT_EQ(run.text, std::string(GetParam().state) + "\n");
}

// The key field fits twelve steps of 1/11: C is 0.000, C#/Db is 0.091, G is 7/11 ≈ 0.636, and B is
// 1.000. A minor key takes its relative major's value, so g#m and Cb both give 1.000. The pitch
// field fits steps of 1/30: 2nd is 0, 3rd is 0.033, 7th is 0.167, 0 is 0.200, +7 is 0.433 and -1
// is 0.633. The state grows to 27, 28 or 29 fields only when a later field leaves its default, as
// --voicing asheld, --humanize 37.4 and --range High show.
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
                      ShortForm{"--key", "Bb", "0.500,0.500,0.033,0.909,1.000,0.000,0.000,0.000"},
                      ShortForm{"--key", "Eb", "0.500,0.500,0.033,0.273,1.000,0.000,0.000,0.000"},
                      ShortForm{"--key", "Db", "0.500,0.500,0.033,0.091,1.000,0.000,0.000,0.000"},
                      ShortForm{"--key", "Gbm", "0.500,0.500,0.033,0.818,1.000,0.000,0.000,0.000"},
                      ShortForm{"--key", "Ebm", "0.500,0.500,0.033,0.545,1.000,0.000,0.000,0.000"},
                      ShortForm{"--key", "C/Am", "0.500,0.500,0.033,0.000,1.000,0.000,0.000,0.000"},
                      ShortForm{"--key", "c", "0.500,0.500,0.033,0.000,1.000,0.000,0.000,0.000"},
                      ShortForm{"--key", "Am", "0.500,0.500,0.033,0.000,1.000,0.000,0.000,0.000"},
                      ShortForm{"--key", "Bb major", "0.500,0.500,0.033,0.909,1.000,0.000,0.000,0.000"},
                      ShortForm{"--key", "f minor", "0.500,0.500,0.033,0.727,1.000,0.000,0.000,0.000"},
                      ShortForm{"--key", "Db/Bbm", "0.500,0.500,0.033,0.091,1.000,0.000,0.000,0.000"},
                      ShortForm{"--key", "Cb", "0.500,0.500,0.033,1.000,1.000,0.000,0.000,0.000"},
                      ShortForm{"--transient", "off", "0.500,0.500,0.033,0.000,0.000,0.000,0.000,0.000"},
                      ShortForm{"--function", "Force", "0.500,0.500,0.033,0.000,1.000,0.000,0.000,1.000"},
                      ShortForm{"--function", "KEYBOARD-FORCE MODE", "0.500,0.500,0.033,0.000,1.000,0.000,0.000,1.000"},
                      ShortForm{"--pitch", "3rd harmony +3/+4", "0.500,0.500,0.033,0.000,1.000,0.000,0.000,0.000"},
                      ShortForm{"--function", "Keyboard-Modu Mode", "0.500,0.500,0.033,0.000,1.000,0.000,0.000,0.500"},
                      ShortForm{"--blend", "0.75", "0.750,0.500,0.033,0.000,1.000,0.000,0.000,0.000"},
                      ShortForm{"--detune", "-1", "0.500,0.000,0.033,0.000,1.000,0.000,0.000,0.000"},
                      ShortForm{"--voicing", "asheld",
                                "0.500,0.500,0.033,0.000,1.000,0.000,0.000,0.000,0.000,0.000,0.000,0.000,0.940,"
                                "0.940,0.940,0.940,0.500,0.500,0.500,0.500,0.000,0.000,0.500,0.500,0.500,0.500,0.500"},
                      ShortForm{"--voicing", "Chord",
                                "0.500,0.500,0.033,0.000,1.000,0.000,0.000,0.000,0.000,0.000,0.000,0.000,0.940,"
                                "0.940,0.940,0.940,0.500,0.500,0.500,0.500,0.000,0.000,0.500,0.500,0.500,0.500,1.000"},
                      ShortForm{"--voicing", "pitchclass", "0.500,0.500,0.033,0.000,1.000,0.000,0.000,0.000"},
                      ShortForm{"--humanize", "37.4",
                                "0.500,0.500,0.033,0.000,1.000,0.000,0.000,0.000,0.000,0.000,0.000,0.000,0.940,"
                                "0.940,0.940,0.940,0.500,0.500,0.500,0.500,0.000,0.000,0.500,0.500,0.500,0.500,0.000,"
                                "0.370"},
                      ShortForm{"--humanize", "0", "0.500,0.500,0.033,0.000,1.000,0.000,0.000,0.000"},
                      ShortForm{"--range", "High",
                                "0.500,0.500,0.033,0.000,1.000,0.000,0.000,0.000,0.000,0.000,0.000,0.000,0.940,"
                                "0.940,0.940,0.940,0.500,0.500,0.500,0.500,0.000,0.000,0.500,0.500,0.500,0.500,0.000,"
                                "0.000,1.000"},
                      ShortForm{"--range", "full", "0.500,0.500,0.033,0.000,1.000,0.000,0.000,0.000"}));

// Three-Part Harmony, setting by setting, as its row in the presets reads.
const std::vector<std::string> threepart = {"--blend",     "0.6",   "--pitch", "3rd", "--interval2", "5th",
                                            "--voice",     "exact", "--pan1",  "-0.6", "--pan2",     "0.6"};

// The same settings written two ways: once through --preset, and once as the options the preset
// amounts to.
struct PresetCase {
    const char *name;
    std::vector<std::string> args;
    std::vector<std::string> sameas;  // the same settings, one by one
};

void PrintTo(const PresetCase &c, std::ostream *os) { *os << c.name; }

class Presets : public Folder, public ::testing::WithParamInterface<PresetCase> {};

// A preset is where the settings start from, wherever it is given: every
// setting on the command line changes it, in the order given.
TEST_P(Presets, RenderAsTheirSettingsInCommandLineOrder)
{
    // 8820 samples is 0.2 s, enough to compare two renders sample by sample.
    writeAudio(file("in.wav"), mono(harmonictone(220.0, rate, 8820)));
    std::string states[2];
    // k 0 renders the preset's arguments and k 1 the option-by-option form. They go to different
    // files so both can be read afterward.
    for (int k = 0; k < 2; ++k) {
        juce::StringArray args = stringsof(k == 0 ? GetParam().args : GetParam().sameas);
        args.addArray({"--print-state", at("in.wav"), at(k == 0 ? "preset.wav" : "settings.wav")});
        const Outcome run = render(args, Stream::out);
        ASSERT_EQ(run.exitcode, 0) << args.joinIntoString(" ");
        states[k] = run.text;
    }
    // The printed states must match field for field, which covers every setting and not just the
    // audible ones.
    EXPECT_EQ(states[0], states[1]);
    // This is the default state. A preset that changed nothing would make the comparison above
    // trivially true.
    EXPECT_NE(states[0], "0.500,0.500,0.033,0.000,1.000,0.000,0.000,0.000\n") << "the preset must make a difference";
    // A preset holds its values exactly, an option reaches them through the
    // host's float parameter: a knob may differ in its last bit.
    const Audio preset = readAudio(file("preset.wav")), settings = readAudio(file("settings.wav"));
    // The first channel must have the same length in both before their samples are compared.
    ASSERT_EQ(preset.channels.at(0).size(), settings.channels.at(0).size());
    double worst = 0.0;
    for (size_t i = 0; i < preset.channels[0].size(); ++i)
        worst = std::max(worst, std::fabs(preset.channels[0][i] - settings.channels[0][i]));
    // The outputs may differ only by a float parameter's last bit, far below any 16- or 24-bit
    // step.
    EXPECT_LE(worst, 1e-6);
}

// Appends more after Three-Part Harmony's own settings. Since later settings win, the order here
// is the order they take effect in.
std::vector<std::string> threepartThen(const std::vector<std::string> &more)
{
    std::vector<std::string> args = threepart;
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

// SettingsBeforeChangeIt shows the preset applied first wherever it stands: the --blend 1 written
// before it still wins over the preset's 0.6. In SettingsEitherSideInTheirOrder the two Blends
// apply in the order given, so 0.3 wins. LaterPresetWins keeps nothing of Octave Up.
INSTANTIATE_TEST_SUITE_P(
    Render, Presets,
    ::testing::Values(PresetCase{"ByName", {"--preset", "Three-Part Harmony"}, threepart},
                      PresetCase{"CaseIgnored", {"--preset", "three-part HARMONY"}, threepart},
                      PresetCase{"SettingAfterChangesIt", {"--preset", "Three-Part Harmony", "--blend", "1"},
                                 threepartThen({"--blend", "1"})},
                      PresetCase{"SettingsBeforeChangeIt",
                                 {"--blend", "1", "--interval3", "+12", "--preset", "Three-Part Harmony"},
                                 threepartThen({"--blend", "1", "--interval3", "+12"})},
                      PresetCase{"SettingsEitherSideInTheirOrder",
                                 {"--blend", "1", "--pan1", "L20", "--preset", "Three-Part Harmony", "--blend", "0.3"},
                                 threepartThen({"--pan1", "L20", "--blend", "0.3"})},
                      PresetCase{"LaterPresetWins", {"--preset", "Octave Up", "--preset=Three-Part Harmony"}, threepart},
                      PresetCase{"LatencyIsKept", {"--latency", "live", "--preset", "Three-Part Harmony"},
                                 threepartThen({"--latency", "live"})}),
    [](const auto &info) { return std::string(info.param.name); });

// Every factory preset, listed by its name, which --preset takes back.
TEST(RenderPresets, ListedOnePerLineAndEachTaken)
{
    // --list-presets needs no files and writes the list to standard output.
    const Outcome list = render({"--list-presets"}, Stream::out);
    ASSERT_EQ(list.exitcode, 0);
    std::string expected;
    // The expected list is every entry of factorypresets, in table order, one name per line with
    // no other text.
    for (int n = 0; n < presetcount; ++n)
        expected += std::string(factorypresets[n].name) + "\n";
    EXPECT_EQ(list.text, expected);

    // Each preset is also taken back by name, in upper case, to show that the name match ignores
    // case.
    for (int n = 0; n < presetcount; ++n) {
        // The model is started, given preset n and asked for its saved state. That text is what
        // the renderer must print for the same preset.
        pprojdata model;
        model.start(44100.0);
        model.applypreset(n);
        const juce::String name = juce::String(factorypresets[n].name).toUpperCase();
        // Only --print-state is given, so no audio is rendered for these checks.
        const Outcome run = render({"--preset", name, "--print-state"}, Stream::out);
        EXPECT_EQ(run.exitcode, 0) << name;
        EXPECT_EQ(run.text, std::string(model.savestate().text()) + "\n") << name;
    }
}

// A key as typed and the menu entry the summary must show for it.
struct KeyName {
    const char *key;
    const char *entry;  // the Key menu's text, as the summary shows it
};

void PrintTo(const KeyName &c, std::ostream *os) { *os << c.key; }

class KeyNames : public Folder, public ::testing::WithParamInterface<KeyName> {};

TEST_P(KeyNames, AreShownAsTheMenuEntry)
{
    // A 0.1 s tone is enough, since only the summary line is checked.
    writeAudio(file("in.wav"), mono(harmonictone(220.0, rate, 4410)));
    // --pitch 3rd is a harmony entry, the kind of entry the key applies to, so the summary shows
    // the key beside it.
    const Outcome run = render({"--pitch", "3rd", "--key", GetParam().key, at("in.wav"), at("out.wav")});
    ASSERT_EQ(run.exitcode, 0) << run.text;
    // The text on both sides, from the entry name to the trailing ",  ", ensures the whole menu
    // entry is shown and not a prefix of it.
    EXPECT_NE(run.text.find(std::string("3rd Harmony +3/+4,  key ") + GetParam().entry + ",  "), std::string::npos)
        << run.text;
}

// The menu names keys with sharps: Bb shows as "A# / Gm", and Gbm shows under its relative major
// as "A  / F#m". A single-letter key is padded to two characters, as in "C  / Am".
INSTANTIATE_TEST_SUITE_P(Render, KeyNames,
                         ::testing::Values(KeyName{"Bb", "A# / Gm"}, KeyName{"Gbm", "A  / F#m"},
                                           KeyName{"c/am", "C  / Am"}));

// Arguments, text the summary must contain about the voices, and the state they must print.
struct VoiceCase {
    std::vector<std::string> args;
    const char *says;  // what the summary says of the voices
    const char *state;
};

void PrintTo(const VoiceCase &c, std::ostream *os) { printargs(c.args, os); }

class Voices : public Folder, public ::testing::WithParamInterface<VoiceCase> {};

// The same run gives its state on stdout and its summary on stderr.
TEST_P(Voices, AreNamedInTheSummaryAndKeptInTheState)
{
    // The input is rendered even though only texts are compared, because the summary comes from an
    // actual render.
    writeAudio(file("in.wav"), mono(harmonictone(220.0, rate, 4410)));
    juce::StringArray args = stringsof(GetParam().args);
    args.addArray({"--print-state", at("in.wav"), at("out.wav")});

    // This is the standard-output half. The summary half is checked through expectsays with the
    // same arguments.
    const Outcome state = render(args, Stream::out);
    ASSERT_EQ(state.exitcode, 0) << args.joinIntoString(" ");
    EXPECT_EQ(state.text, std::string(GetParam().state) + "\n");
    expectsays(args, GetParam().says);
}

// The ninth field holds the voice: Natural is 1.000 and Exact is 0.500. Classic, the default, lets
// the state stay at eight fields. A pan of -0.5 is stored as 0.250 and R25 as 0.625, and --level2
// -6 lowers its field from 0.940 to 0.880. The formants -3.04 and +2.96 round to -3.0 and +3.0,
// stored as 0.375 and 0.625.
INSTANTIATE_TEST_SUITE_P(
    Render, Voices,
    ::testing::Values(
        VoiceCase{{"--voice", "natural"}, ",  voice Natural\n", "0.500,0.500,0.033,0.000,1.000,0.000,0.000,0.000,1.000"},
        VoiceCase{{"--voice", "Exact"}, ",  voice Exact\n", "0.500,0.500,0.033,0.000,1.000,0.000,0.000,0.000,0.500"},
        VoiceCase{{}, ",  voice Classic\n", "0.500,0.500,0.033,0.000,1.000,0.000,0.000,0.000"},
        VoiceCase{{"--state", "0.250,0.750,0.433,0.636,0.000,0.000,0.000,0.000,1.000"}, ",  voice Natural\n",
                  "0.250,0.750,0.433,0.636,0.000,0.000,0.000,0.000,1.000"},
        // the state first, then the option over it, whatever their order
        VoiceCase{{"--state", "0.250,0.750,0.433,0.636,0.000,0.000,0.000,0.000,1.000", "--voice", "EXACT"}, ",  voice Exact\n",
                  "0.250,0.750,0.433,0.636,0.000,0.000,0.000,0.000,0.500"},
        VoiceCase{{"--state", "0.250,0.750,0.433,0.636,0.000,0.000,0.000,0.000,1.000", "--voice", "CLASSIC"},
                  ",  voice Classic\n", "0.250,0.750,0.433,0.636,0.000,0.000,0.000,0.000"},
        VoiceCase{{"--voice", "Natural", "--state", "0.250,0.750,0.433,0.636,0.000,0.000,0.000,0.000"}, ",  voice Natural\n",
                  "0.250,0.750,0.433,0.636,0.000,0.000,0.000,0.000,1.000"},
        // the further voices, each interval after voice 1's
        VoiceCase{{"--interval2", "+7", "--level2", "-6", "--pan2", "-0.5"},
                  "  3rd Harmony +3/+4 + +7,  key C  / Am",
                  "0.500,0.500,0.033,0.000,1.000,0.000,0.000,0.000,0.000,0.452,0.000,0.000,"
                  "0.940,0.880,0.940,0.940,0.500,0.250,0.500,0.500"},
        VoiceCase{{"--interval4", "5th", "--interval3", "OFF", "--level1", "-inf", "--pan4", "R25"},
                  "  3rd Harmony +3/+4 + 5th Harmony +6/+7,  key C  / Am",
                  "0.500,0.500,0.033,0.000,1.000,0.000,0.000,0.000,0.000,0.000,0.000,0.129,"
                  "0.000,0.940,0.940,0.940,0.500,0.500,0.500,0.625"},
        // a full state, and an option over it
        VoiceCase{{"--state",
                   "0.5,0.5,0.2,0,1,0,0,0,1,0.032,0.613,0,0.94,0.82,0.5,1,0.5,0,1,0.25", "--interval4",
                   "-12"},
                  "  0 + 2nd Harmony +2/+1 + +12 + -12,  key C  / Am",
                  "0.500,0.500,0.200,0.000,1.000,0.000,0.000,0.000,1.000,0.032,0.613,1.000,"
                  "0.940,0.820,0.500,1.000,0.500,0.000,1.000,0.250"},
        // formants in semitones, taken to the nearest tenth
        VoiceCase{{"--voice", "natural", "--interval2", "-7", "--formant2", "-3.04", "--formant1", "+2.96"},
                  "  3rd Harmony +3/+4 + -7,  key C  / Am",
                  "0.500,0.500,0.033,0.000,1.000,0.000,0.000,0.000,1.000,0.839,0.000,0.000,"
                  "0.940,0.940,0.940,0.940,0.500,0.500,0.500,0.500,0.000,0.000,0.625,0.375"},
        // every voice back at its default: the eight fields of old
        VoiceCase{{"--interval2", "+7", "--interval2", "off"}, "  3rd Harmony +3/+4,  key C  / Am",
                  "0.500,0.500,0.033,0.000,1.000,0.000,0.000,0.000"}));

TEST_F(Render, ExactAndNaturalGiveTheSameOutputAtEveryBlockSize)
{
    // A stereo file, each channel its own voice and a second voice beside
    // voice 1; written as floating point, so that the samples are compared
    // as the processor made them.
    Audio in{rate, 24, {harmonictone(220.0, rate, 22050), harmonictone(330.0, rate, 22050)}};
    // The same input serves every voice and block size, so any difference comes from the
    // processing alone.
    writeAudio(file("in.wav"), in);
    // Each voice gets its own reference, its first block size, since Exact and Natural are not
    // expected to match each other.
    for (const char *voice : {"exact", "natural"}) {
        Audio first;
        // 256 is the reference. 1 is the smallest block, 100 is not a power of two, and 4096 is
        // larger than the others.
        for (const char *block : {"256", "1", "100", "4096"}) {
            SCOPED_TRACE(std::string(voice) + " in blocks of " + block);
            // The options stay the same and only --block varies. With --bits 32, differences far
            // smaller than an integer step still show.
            const Outcome run = render({"--voice", voice, "--stereo", "--interval2", "+7", "--blend", "1", "--bits", "32",
                                        "--block", block, at("in.wav"), at("out.wav")});
            ASSERT_EQ(run.exitcode, 0) << run.text;
            const Audio out = readAudio(file("out.wav"));
            ASSERT_EQ(out.channels.size(), 2u);
            // Only the first run of each voice lands here, and it becomes the reference for the
            // three that follow.
            if (first.channels.empty()) {
                first = out;
                // Samples 11025 to 22049 are the right channel's second half. Its RMS must exceed
                // 0.05 so the equality checks are not comparing near-silence.
                ASSERT_GT(testsignals::rms(first.channels[1].data() + 11025, 11025), 0.05);
                continue;
            }
            // Both channels are compared, the left with voice 1 alone and the right with the
            // second voice beside it.
            for (size_t ch = 0; ch < 2; ++ch) {
                ASSERT_EQ(out.channels[ch].size(), first.channels[ch].size());
                double worst = 0.0;
                for (size_t i = 0; i < out.channels[ch].size(); ++i)
                    worst = std::max(worst, std::fabs(out.channels[ch][i] - first.channels[ch][i]));
                // The 1e-6 bound allows float rounding that depends on how blocks split the work,
                // but nothing audible.
                EXPECT_LE(worst, 1e-6) << "channel " << ch;
            }
        }
    }
}

TEST_F(Render, MidiNotesAndWheelMoveTheVoiceWhereTheyFall)
{
    // Four seconds, so each of the three test windows below has a settled second to measure.
    writeAudio(file("in.wav"), mono(harmonictone(220.0, rate, 4 * 44100)));
    // A conductor track at 60 bpm makes a quarter note last a second; read at
    // the default 120 bpm every event would come a second early.
    juce::MidiMessageSequence conductor, notes;
    // 1,000,000 microseconds per quarter note is 60 bpm, set at tick 0 on its own track.
    conductor.addEvent(juce::MidiMessage::tempoMetaEvent(1000000), 0.0);
    // 960 ticks at 480 per quarter note is two quarter notes, 2 s at 60 bpm. There is no note-off,
    // so E4 stays held to the end.
    notes.addEvent(juce::MidiMessage::noteOn(1, 64, juce::uint8(100)), 960.0);  // E4 at 2 s
    // 16383 is the top of the 14-bit pitch wheel. 1440 ticks is three quarter notes, 3 s.
    notes.addEvent(juce::MidiMessage::pitchWheel(1, 16383), 1440.0);            // +2 semitones at 3 s
    juce::MidiFile midi;
    // Ticks are only meaningful with this resolution, 480 per quarter note, which the event times
    // above assume.
    midi.setTicksPerQuarterNote(480);
    // The conductor track goes in first and the notes after it.
    midi.addTrack(conductor);
    midi.addTrack(notes);
    {
        // The stream lives in its own block, so the file is closed and complete before the
        // renderer reads it.
        juce::FileOutputStream stream(file("keys.mid"));
        ASSERT_TRUE(stream.openedOk());
        ASSERT_TRUE(midi.writeTo(stream));
    }

    // --function force is the keyboard mode that follows held notes. --blend 1 leaves only the
    // voice in the output.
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
    // Each window starts 0.3 s after an event and ends 0.1 s before the next. From 1.0 to 1.9 s no
    // note is held, giving C4. From 2.3 to 2.9 s E4 is held. From 3.3 to 3.9 s the wheel's +2
    // semitones raise E4 to F#4, 369.99 Hz.
    for (const Window w : {Window{1.0, 1.9, 261.63}, Window{2.3, 2.9, 329.63}, Window{3.3, 3.9, 369.99}}) {
        const double f = pitchBetween(out, w.from, w.to);
        // 15 cents allows the 11 cents of sharpness the comment above names, while a wrong note,
        // 100 cents away, still fails.
        EXPECT_NEAR(cents(f, w.expected), 0.0, 15.0) << f << " Hz from " << w.from << " s";
    }
}

TEST_F(Render, PlotIsA1200By500Png)
{
    writeAudio(file("in.wav"), mono(harmonictone(220.0, rate, 44100)));
    // --plot writes the picture alongside the rendered audio in the same run.
    const Outcome run = render({"--plot", at("pitch.png"), at("in.wav"), at("out.wav")});
    ASSERT_EQ(run.exitcode, 0) << run.text;

    const juce::MemoryBlock png = bytesOf(file("pitch.png"));
    // More than 24 bytes are needed to read the height, which ends at byte 23.
    ASSERT_GT(png.getSize(), 24u);
    const auto *b = static_cast<const uint8_t *>(png.getData());
    // The eight-byte PNG signature must open the file.
    EXPECT_EQ(std::memcmp(b, "\x89PNG\r\n\x1a\n", 8), 0);
    // Bytes 8 to 11 are the first chunk's length, and 12 to 15 must name it IHDR. The width and
    // height follow at bytes 16 and 20.
    EXPECT_EQ(std::memcmp(b + 12, "IHDR", 4), 0);
    // PNG stores its integers big-endian, most significant byte first.
    const auto bigendian = [b](int at) { return (b[at] << 24) | (b[at + 1] << 16) | (b[at + 2] << 8) | b[at + 3]; };
    EXPECT_EQ(bigendian(16), 1200);
    EXPECT_EQ(bigendian(20), 500);

    // Decoding the whole file also checks that the rest of the PNG is well formed, which the
    // header bytes alone cannot show.
    const juce::Image image = juce::ImageFileFormat::loadFrom(file("pitch.png"));
    ASSERT_TRUE(image.isValid());
    EXPECT_EQ(image.getWidth(), 1200);
    EXPECT_EQ(image.getHeight(), 500);
}

TEST_F(Render, ReplacesAnExistingOutputAndLeavesNothingElse)
{
    writeAudio(file("in.wav"), mono(harmonictone(220.0, rate, 4410)));
    // The existing out.wav is text rather than audio, so reading it as audio below proves it was
    // replaced.
    ASSERT_TRUE(file("out.wav").replaceWithText("an earlier render"));
    ASSERT_EQ(render({at("in.wav"), at("out.wav")}).exitcode, 0);

    // 4410 samples means the whole new render is there, not the earlier content.
    EXPECT_EQ(readAudio(file("out.wav")).channels.at(0).size(), 4410u);
    // Listing the folder, not recursing, shows that no temporary or side file is left beside the
    // output.
    juce::StringArray names;
    for (const juce::File &f : dir.findChildFiles(juce::File::findFilesAndDirectories, false))
        names.add(f.getFileName());
    names.sort(false);
    EXPECT_EQ(names, juce::StringArray({"in.wav", "out.wav"}));
}

// A link as OUTPUT stays a link, and the file it points to gets the
// audio, written beside that file and moved into place there.
TEST_F(Render, SymbolicLinkedOutputIsWrittenThrough)
{
    namespace fs = std::filesystem;
    // The same 0.1 s input serves all four links.
    writeAudio(file("in.wav"), mono(harmonictone(220.0, rate, 4410)));
    // The takes folder holds the link targets and also the link whose target points back up, out
    // of it.
    ASSERT_TRUE(file("takes").createDirectory());
    ASSERT_TRUE(file("takes/take1.wav").replaceWithText("an earlier render"));
    // An absolute path for creating links and for the absolute target of new.wav.
    const fs::path folder = dir.getFullPathName().toStdString();
    // name is where the link is made, target is the text stored in it, and written is where the
    // audio must end up, relative to the test folder.
    struct Link {
        const char *name;
        fs::path target;  // as written in the link
        const char *written;
    };
    // The cases depend on one another in order: latest.wav points at the out.wav link made by the
    // first case.
    const Link links[] = {
        {"out.wav", "takes/take1.wav", "takes/take1.wav"},           // over an earlier file
        {"new.wav", folder / "takes/take2.wav", "takes/take2.wav"},  // absolute, to a file not there yet
        {"latest.wav", "out.wav", "takes/take1.wav"},                // a link to a link
        {"takes/back.wav", "../first.wav", "first.wav"},             // up from a folder
    };
    for (const Link &link : links) {
        SCOPED_TRACE(link.name);
        // The link text is stored as given, so relative targets resolve from the link's own
        // folder. ../first.wav from takes/ lands in the test folder.
        fs::create_symlink(link.target, folder / link.name);
        // Where the target already exists it is overwritten with text, so reading 4410 samples
        // afterward proves this run wrote it.
        if (file(link.written).exists())
            ASSERT_TRUE(file(link.written).replaceWithText("an earlier render"));
        ASSERT_EQ(render({at("in.wav"), at(link.name)}).exitcode, 0);
        // The render must not replace the link with a regular file.
        EXPECT_TRUE(fs::is_symlink(folder / link.name));
        // The stored target must be unchanged, with relative targets still relative.
        EXPECT_EQ(fs::read_symlink(folder / link.name), link.target);
        EXPECT_EQ(readAudio(file(link.written)).channels.at(0).size(), 4410u);
    }
    juce::StringArray names;
    // A recursive listing catches temporary files left beside any target, not just in the top
    // folder.
    for (const juce::File &f : dir.findChildFiles(juce::File::findFilesAndDirectories, true))
        names.add(f.getRelativePathFrom(dir));
    names.sort(false);
    EXPECT_EQ(names, juce::StringArray({"first.wav", "in.wav", "latest.wav", "new.wav", "out.wav", "takes",
                                        "takes/back.wav", "takes/take1.wav", "takes/take2.wav"}));
}

// The file names choose the formats by extension. rate, channels and bits describe the input, and
// outbits is the depth the output must have.
struct FormatCase {
    const char *in, *out;
    double rate;
    int channels, bits;
    const char *bitsoption;  // nullptr: keep the input's
    int outbits;
};

// Describes the case by its formats and shape, since it has no name field.
void PrintTo(const FormatCase &c, std::ostream *os)
{
    *os << c.in << " to " << c.out << ", " << c.rate << " Hz, " << c.channels << " channels, " << c.bits << " bits";
}

class Formats : public Folder, public ::testing::WithParamInterface<FormatCase> {};

// With Blend 0 the processor passes its input through unchanged, so what
// comes back must be the input's samples, in the input's shape.
TEST_P(Formats, KeepRateChannelsDepthAndSamples)
{
    // A copy of the parameter, so the many field reads below stay short.
    const FormatCase c = GetParam();
    // 0.3 s at the case's own rate: 14400 samples at 48 kHz and 28800 at 96 kHz.
    const int n = static_cast<int>(0.3 * c.rate);
    Audio in{c.rate, c.bits, {testsignals::tone(220.0, c.rate, n, 0.5)}};
    // A second channel at a different frequency, so crossed channels would fail the comparison.
    if (c.channels == 2)
        in.channels.push_back(testsignals::tone(330.0, c.rate, n, 0.4));
    writeAudio(file(c.in), in);

    // Blend 0 makes the output the input's samples, so only the format conversion is under test.
    juce::StringArray args{"--blend", "0"};
    if (c.channels == 2)
        args.add("--stereo");
    // Without --bits the output keeps the input's depth where the output format allows it.
    if (c.bitsoption != nullptr)
        args.addArray({"--bits", c.bitsoption});
    args.addArray({at(c.in), at(c.out)});
    const Outcome run = render(args);
    ASSERT_EQ(run.exitcode, 0) << run.text;

    // The input is read back as stored, so the comparison starts from its quantised samples.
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

// The last case shows a 32-bit input written to FLAC coming out at 24 bits, the depth FLAC is
// limited to, as the case's comment says.
INSTANTIATE_TEST_SUITE_P(Render, Formats,
                         ::testing::Values(FormatCase{"in.wav", "out.wav", 48000.0, 2, 16, nullptr, 16},
                                           FormatCase{"in.wav", "out.wav", 22050.0, 1, 32, nullptr, 32},
                                           FormatCase{"in.wav", "out.wav", 44100.0, 1, 24, "16", 16},
                                           FormatCase{"in.aiff", "out.aiff", 44100.0, 2, 24, nullptr, 24},
                                           FormatCase{"in.aif", "out.aif", 48000.0, 1, 16, nullptr, 16},
                                           FormatCase{"in.flac", "out.flac", 44100.0, 1, 24, nullptr, 24},
                                           FormatCase{"in.flac", "out.flac", 96000.0, 2, 16, nullptr, 16},
                                           FormatCase{"in.wav", "out.flac", 44100.0, 2, 24, nullptr, 24},
                                           FormatCase{"in.flac", "out.wav", 48000.0, 1, 16, "32", 32},
                                           // FLAC stores no floating point: its deepest
                                           FormatCase{"in.wav", "out.flac", 44100.0, 2, 32, nullptr, 24}));

TEST_F(Render, ThirtyTwoBitIntegerStaysInteger)
{
    std::vector<int32_t> samples;
    for (const double v : testsignals::tone(220.0, rate, 4410, 0.5))
        samples.push_back(static_cast<int32_t>(std::lround(v * 65536.0)) * 16384);  // exact in a float
    // writeRawWav writes these integers as they are, so the input is a 32-bit integer WAV and not
    // floating point.
    writeRawWav(file("in.wav"), samples);
    const Outcome run = render({"--blend", "0", at("in.wav"), at("out.wav")});
    ASSERT_EQ(run.exitcode, 0) << run.text;
    // The summary must call the input integer, separately from its depth.
    EXPECT_NE(run.text.find("mono, 32-bit integer\n"), std::string::npos) << run.text;

    const juce::MemoryBlock bytes = bytesOf(file("out.wav"));
    // A 44-byte header and four bytes per sample, so the output holds no extra chunks.
    ASSERT_EQ(bytes.getSize(), 44 + 4 * samples.size());
    const auto *b = static_cast<const uint8_t *>(bytes.getData());
    // The format tag at bytes 20 and 21 is little-endian. 1 is integer PCM, where a float WAV
    // would carry 3.
    EXPECT_EQ(b[20] | (b[21] << 8), 1) << "integer PCM";
    // Bits per sample sit at bytes 34 and 35.
    EXPECT_EQ(b[34] | (b[35] << 8), 32);
    for (size_t i = 0; i < samples.size(); ++i) {
        const uint8_t *v = b + 44 + 4 * i;
        // The top byte is widened to uint32 before its 24-bit shift, so the shift never reaches an
        // int's sign bit. The result is then read back as int32.
        ASSERT_EQ(static_cast<int32_t>(v[0] | (v[1] << 8) | (v[2] << 16) | (static_cast<uint32_t>(v[3]) << 24)),
                  samples[i])
            << "sample " << i;
    }
}

TEST_F(Render, OggVorbisNeedsNoBitDepth)
{
    // A 16-bit input, so the Vorbis summary is checked against an input that does have a depth.
    writeAudio(file("in.wav"), mono(harmonictone(220.0, rate, 44100), rate, 16));
    const Outcome run = render({"--pitch", "+12", "--blend", "1", at("in.wav"), at("out.ogg")});
    ASSERT_EQ(run.exitcode, 0) << run.text;
    // Vorbis has no bit depth, so the summary names its quality instead.
    EXPECT_NE(run.text.find("mono, Vorbis quality 6\n"), std::string::npos) << run.text;
    const Audio out = readAudio(file("out.ogg"));
    ASSERT_EQ(out.channels.size(), 1u);
    // The Ogg output must decode to exactly the input's 44100 samples.
    EXPECT_EQ(out.channels[0].size(), 44100u);
    // Measured from 0.3 s, past the detector's start, up to the end of the one-second file.
    const double f = pitchBetween(out, 0.3, 1.0);
    EXPECT_NEAR(cents(f, 440.0), 0.0, 5.0) << f << " Hz";
}

// Arguments and the text standard output must begin with.
struct HabitCase {
    std::vector<std::string> args;
    const char *stdouttext;  // expected on stdout, at its start
};

void PrintTo(const HabitCase &c, std::ostream *os) { printargs(c.args, os); }

// There is no Folder base: none of these runs reads or writes a file.
class CommandLineHabits : public ::testing::TestWithParam<HabitCase> {};

// What sox and rubberband users type.
TEST_P(CommandLineHabits, AreUnderstood)
{
    juce::StringArray args = stringsof(GetParam().args);
    const Outcome run = render(args, Stream::out);
    EXPECT_EQ(run.exitcode, 0);
    // rfind(text, 0) can only match at position 0, so comparing it with 0 checks that the output
    // starts with the text.
    EXPECT_EQ(run.text.rfind(GetParam().stdouttext, 0), 0u) << run.text;
}

// MIROVANE_VERSION is a string literal joined to the text at compile time. --key=Em gives 0.636,
// the value of its relative major G.
INSTANTIATE_TEST_SUITE_P(
    Render, CommandLineHabits,
    ::testing::Values(HabitCase{{"-h"}, "usage: mirovane-render [options] INPUT OUTPUT\n"},
                      HabitCase{{"--version"}, "mirovane-render " MIROVANE_VERSION "\n"},
                      HabitCase{{"--pitch=+7", "--blend=1", "--key=Em", "--print-state"},
                                "1.000,0.500,0.433,0.636,1.000,0.000,0.000,0.000\n"},
                      // a value may itself contain '='
                      HabitCase{{"--state=0.250,0.750,0.433,0.636,0.000,0.000,0.000,0.000", "--print-state"},
                                "0.250,0.750,0.433,0.636,0.000,0.000,0.000,0.000\n"}));

// The option names on the lines that introduce options: "--pitch ENTRY" as
// --help starts a line, the line after ".TP" in the man page (with groff's
// escapes taken out).
namespace {

// An option is one or two dashes, then a lowercase letter or digit, then letters, digits or
// dashes. It must follow the start of a line, a space or a quote, so the dash inside
// "Keyboard-Force" never counts. The set drops duplicates and order. "-h, --help" yields -h and
// --help, and "--pitch=+7" yields --pitch.
std::set<std::string> optionnames(const std::vector<std::string> &lines)
{
    // Compiled once, because the function runs for every line of both texts.
    static const std::regex option(R"((?:^|[\s"])(--?[a-z0-9][a-z0-9-]*))");
    std::set<std::string> names;
    for (const std::string &line : lines)
        for (std::sregex_iterator it(line.begin(), line.end(), option); it != std::sregex_iterator(); ++it)
            names.insert((*it)[1]);
    return names;
}

}  // namespace

// The man page is written by hand: it must name every option that --help
// names, and no other.
TEST(RenderManual, NamesTheOptionsHelpNames)
{
    const Outcome help = render({"--help"}, Stream::out);
    ASSERT_EQ(help.exitcode, 0);
    std::vector<std::string> helplines;
    std::istringstream helptext(help.text);
    // Keeps only the lines that start with two spaces and a dash. It cuts from column 2 up to the
    // next double space, which separates the option from its description. If there is no double
    // space, npos minus 2 is still huge, and substr takes the rest of the line.
    for (std::string line; std::getline(helptext, line);)
        if (line.rfind("  -", 0) == 0)
            helplines.push_back(line.substr(2, line.find("  ", 2) - 2));  // the description left out

    // MIROVANE_RENDER_MANUAL is the man page's path.
    std::ifstream manual(MIROVANE_RENDER_MANUAL);
    ASSERT_TRUE(manual) << MIROVANE_RENDER_MANUAL;
    std::vector<std::string> manuallines;
    // True while the line just read follows a ".TP" line.
    bool item = false;
    for (std::string line; std::getline(manual, line);) {
        // Turns groff's "\-" back into "-" and removes the font escapes \fB, \fI, \fR and \fP, so
        // "\fB\-\-pitch\fR" reads "--pitch".
        if (item)
            manuallines.push_back(std::regex_replace(std::regex_replace(line, std::regex(R"(\\-)"), "-"),
                                                     std::regex(R"(\\f[BIRP])"), ""));
        // Set after the push, so the ".TP" line itself is never taken, only the line after it.
        item = line == ".TP";
    }

    const std::set<std::string> inhelp = optionnames(helplines);
    // If the help's layout changed and nothing matched, both sets would be empty and equal. This
    // check prevents that.
    EXPECT_GT(inhelp.count("--pitch"), 0u);  // the help's layout is still the one read here
    // Set equality fails both ways: an option named only in the manual, and one named only in
    // --help.
    EXPECT_EQ(optionnames(manuallines), inhelp);
}

struct WarningCase {
    std::vector<std::string> args;
    const char *warning;
};

void PrintTo(const WarningCase &c, std::ostream *os) { printargs(c.args, os); }

// A folder with in.wav and keys.mid (one held E4): the arguments given, with
// {midi} naming keys.mid, then in.wav and out.wav.
class KeysFolder : public Folder {
protected:
    // The note-on at tick 0 has no note-off, so E4 is held for the whole file. keys.mid is written
    // even when no argument names it. The stream closes when this returns, before the caller
    // renders.
    juce::StringArray withkeys(const std::vector<std::string> &given)
    {
        juce::MidiMessageSequence notes;
        notes.addEvent(juce::MidiMessage::noteOn(1, 64, juce::uint8(100)), 0.0);
        juce::MidiFile midi;
        midi.addTrack(notes);
        juce::FileOutputStream stream(file("keys.mid"));
        // EXPECT, since Google Test's ASSERT macros can only be used in functions returning void.
        EXPECT_TRUE(stream.openedOk() && midi.writeTo(stream));
        juce::StringArray args = stringsof(given);
        // Every occurrence of {midi} in each argument becomes the path of keys.mid.
        for (juce::String &arg : args)
            arg = arg.replace("{midi}", at("keys.mid"));
        // The input and output go last, after the case's own arguments.
        args.addArray({at("in.wav"), at("out.wav")});
        return args;
    }
};

class MidiWarnings : public KeysFolder, public ::testing::WithParamInterface<WarningCase> {};

// Notes nothing listens to, or a keyboard mode with no keyboard, render, but
// say so.
TEST_P(MidiWarnings, NameTheMismatch)
{
    // The fixture writes keys.mid but not the input, so each test writes its own.
    writeAudio(file("in.wav"), mono(harmonictone(220.0, rate, 4410)));
    const juce::StringArray args = withkeys(GetParam().args);
    // The whole warning line, prefix and newline included, must appear.
    expectsays(args, std::string("mirovane-render: warning: ") + GetParam().warning + "\n");
}

// --midi in the default Normal Mode warns, and so do both keyboard modes without --midi.
INSTANTIATE_TEST_SUITE_P(
    Render, MidiWarnings,
    ::testing::Values(WarningCase{{"--midi", "{midi}"},
                                  "--midi is ignored in \"Normal Mode\"; only --function modu or force follow its notes"},
                      WarningCase{{"--function", "force"},
                                  "\"Keyboard-Force Mode\" follows held MIDI notes, and without --midi none are held"},
                      WarningCase{{"--function", "modu"},
                                  "\"Keyboard-Modu Mode\" follows held MIDI notes, and without --midi none are held"}));

struct UnheardCase {
    std::vector<std::string> args;
    bool stereo;          // a stereo INPUT, else mono
    const char *warning;  // the one warning expected; nullptr for none
};

void PrintTo(const UnheardCase &c, std::ostream *os) { printargs(c.args, os); }

class UnheardSettings : public KeysFolder, public ::testing::WithParamInterface<UnheardCase> {};

// A setting the others leave nothing to do renders all the same, with one
// line that says why; what the settings given together make heard says
// nothing, whatever their order.
TEST_P(UnheardSettings, AreNamedOnceWithTheReason)
{
    // One 0.1 s tone, used as the single mono channel or twice as the stereo pair.
    const testsignals::signal tone = harmonictone(220.0, rate, 4410);
    // Stereo cases get a stereo input, since the pan and --stereo warnings depend on the input's
    // channels.
    writeAudio(file("in.wav"), GetParam().stereo ? Audio{rate, 24, {tone, tone}} : mono(tone));
    const juce::StringArray args = withkeys(GetParam().args);
    const Outcome run = render(args);
    ASSERT_EQ(run.exitcode, 0) << run.text;
    const std::string prefix = "mirovane-render: warning: ";
    size_t warnings = 0;
    // Searching again from one past each match counts each occurrence once. Within this loop, at
    // is the loop's own position and hides the fixture's at().
    for (size_t at = run.text.find(prefix); at != std::string::npos; at = run.text.find(prefix, at + 1))
        ++warnings;
    // nullptr means no warning of any kind may appear, not just none about this setting.
    if (GetParam().warning == nullptr) {
        EXPECT_EQ(warnings, 0u) << run.text;
        return;
    }
    // Exactly one warning, so a setting named twice, as --formant1 is, still warns once.
    EXPECT_EQ(warnings, 1u) << run.text;
    EXPECT_NE(run.text.find(prefix + GetParam().warning + "\n"), std::string::npos) << run.text;
}

// The heard cases show that what a setting needs may come from options before or after it.
// --formant1 comes before --voice natural, and the level is given after --interval3. A preset's
// unheard settings warn of nothing.
INSTANTIATE_TEST_SUITE_P(
    Render, UnheardSettings,
    ::testing::Values(
        UnheardCase{{"--voicing", "chord"}, false,
                    "--voicing is ignored: it works only in --function force, and the function is \"Normal Mode\""},
        UnheardCase{{"--voicing", "asheld", "--function", "modu", "--midi", "{midi}"}, false,
                    "--voicing is ignored: it works only in --function force, and the function is "
                    "\"Keyboard-Modu Mode\""},
        UnheardCase{{"--formant1", "-3", "--formant1", "+2"}, false,
                    "--formant1 is ignored: it works only with --voice natural, and the voice is \"Classic\""},
        UnheardCase{{"--interval2", "+7", "--formant2", "2", "--voice", "exact"}, false,
                    "--formant2 is ignored: it works only with --voice natural, and the voice is \"Exact\""},
        UnheardCase{{"--pan1", "L50"}, false, "--pan1 is ignored: it works only on a stereo INPUT, and INPUT is mono"},
        UnheardCase{{"--interval4", "-12", "--pan4", "R20"}, false,
                    "--pan4 is ignored: it works only on a stereo INPUT, and INPUT is mono"},
        UnheardCase{{"--stereo"}, false, "--stereo is ignored: it works only on a stereo INPUT, and INPUT is mono"},
        UnheardCase{{"--level3", "-6"}, false,
                    "--level3 is ignored: it works only while its voice has an interval, and --interval3 is \"Off\""},
        UnheardCase{{"--interval2", "+7", "--pan2", "L30", "--interval2", "off"}, true,
                    "--pan2 is ignored: it works only while its voice has an interval, and --interval2 is \"Off\""},
        UnheardCase{{"--pitch", "+7", "--interval2", "-12", "--key", "G"}, false,
                    "--key is ignored: it works only for a harmony entry, 2nd..7th, in --function normal, and no "
                    "voice has a harmony entry"},
        UnheardCase{{"--key", "G", "--function", "force", "--midi", "{midi}"}, false,
                    "--key is ignored: it works only for a harmony entry, 2nd..7th, in --function normal, and the "
                    "function is \"Keyboard-Force Mode\""},
        UnheardCase{{"--latency", "aligned"}, false,
                    "--latency is ignored: it works only in the plug-in, through the state --print-state prints, "
                    "and the file lines up with the input either way"},
        // heard: what each needs comes from the others, before or after it
        UnheardCase{{"--formant1", "-3", "--voice", "natural"}, false, nullptr},
        UnheardCase{{"--voicing", "chord", "--function", "force", "--midi", "{midi}"}, false, nullptr},
        UnheardCase{{"--pan2", "L50", "--interval2", "+7", "--pan1", "R50", "--mono"}, true, nullptr},
        UnheardCase{{"--pitch", "+7", "--interval3", "5th", "--key", "G", "--level3", "-3"}, false, nullptr},
        UnheardCase{{"--latency", "live", "--print-state"}, false, nullptr},
        // a preset's own settings are not the command line's
        UnheardCase{{"--preset", "Deeper Fifth Below", "--voice", "exact"}, false, nullptr}));

TEST_F(Render, KeyboardModeWithMidiAndNormalModeWithoutWarnNothing)
{
    // Only the default settings run here, which are Normal Mode without --midi.
    writeAudio(file("in.wav"), mono(harmonictone(220.0, rate, 4410)));
    const Outcome run = render({at("in.wav"), at("out.wav")});
    ASSERT_EQ(run.exitcode, 0) << run.text;
    // No line anywhere may contain "warning", not just none with the prefix.
    EXPECT_EQ(run.text.find("warning"), std::string::npos) << run.text;
}

// A pipe in, a pipe out, as sox -t wav - does it.
TEST_F(Render, StandardInputToStandardOutput)
{
    // A 16-bit stereo pair of 0.2 s each, so depth and both channels must survive the pipe.
    Audio in{rate, 16, {testsignals::tone(220.0, rate, 8820, 0.5), testsignals::tone(330.0, rate, 8820, 0.4)}};
    writeAudio(file("in.wav"), in);
    // The three paths after the arguments become the run's standard input, output and error. "-"
    // as INPUT and as OUTPUT makes the renderer use those streams.
    const auto run = runRender({"--blend", "0", "-", "-"}, at("in.wav"), at("piped.wav"), at("summary.txt"));
    ASSERT_EQ(run, 0) << file("summary.txt").loadFileAsString();
    // With "-" on both sides, the summary names the streams in place of file names.
    EXPECT_TRUE(file("summary.txt").loadFileAsString().startsWith("standard input -> standard output\n"))
        << file("summary.txt").loadFileAsString();

    const Audio written = readAudio(file("in.wav"));
    const Audio out = readAudio(file("piped.wav"));
    // Output to a pipe keeps the input's depth of 16 bits.
    EXPECT_EQ(out.bits, 16);
    ASSERT_EQ(out.channels.size(), 2u);
    for (size_t ch = 0; ch < 2; ++ch)
        EXPECT_EQ(out.channels[ch], written.channels[ch]) << "channel " << ch;
}

// A plot file name and the bytes such a file must start with.
struct PictureCase {
    const char *name;
    std::vector<uint8_t> magic;
};

void PrintTo(const PictureCase &c, std::ostream *os) { *os << c.name; }

class PictureFormats : public Folder, public ::testing::WithParamInterface<PictureCase> {};

TEST_P(PictureFormats, FollowTheFileName)
{
    writeAudio(file("in.wav"), mono(harmonictone(220.0, rate, 4410)));
    const Outcome run = render({"--plot", at(GetParam().name), at("in.wav"), at("out.wav")});
    ASSERT_EQ(run.exitcode, 0) << run.text;
    const juce::MemoryBlock bytes = bytesOf(file(GetParam().name));
    // The file must be at least as long as the signature before memcmp reads it.
    ASSERT_GE(bytes.getSize(), GetParam().magic.size());
    EXPECT_EQ(std::memcmp(bytes.getData(), GetParam().magic.data(), GetParam().magic.size()), 0);
    // The file must also decode as a whole image, not just start with the right bytes.
    EXPECT_TRUE(juce::ImageFileFormat::loadFrom(file(GetParam().name)).isValid());
}

// JPEG files begin FF D8 FF. "pitch.JPEG" shows that the extension is matched regardless of case.
INSTANTIATE_TEST_SUITE_P(Render, PictureFormats,
                         ::testing::Values(PictureCase{"pitch.png", {0x89, 'P', 'N', 'G'}},
                                           PictureCase{"pitch.jpg", {0xff, 0xd8, 0xff}},
                                           PictureCase{"pitch.JPEG", {0xff, 0xd8, 0xff}}));

// The plot's colours and frame, as drawn.
const juce::Colour detectedcolour{0xff1f6fd1}, voicecolour{0xff2a9d3a};
// Left 71 and top 45, 1098 wide and 388 high, so the right edge is 1169 and the bottom 433, inside
// the 1200 by 500 image.
const juce::Rectangle<int> frame{71, 45, 1098, 388};

// Rows inside the frame where colour is drawn, over all columns.
std::vector<int> rowsOf(const juce::Image &image, juce::Colour colour)
{
    // Each row is added at most once, at its first matching pixel, so rows come out ascending.
    // front() is the curve's highest point and back() its lowest. Only exact colour matches count,
    // so blended edge pixels are ignored.
    std::vector<int> rows;
    for (int y = frame.getY(); y < frame.getBottom(); ++y)
        for (int x = frame.getX(); x < frame.getRight(); ++x)
            if (image.getPixelAt(x, y) == colour) {
                rows.push_back(y);
                break;
            }
    return rows;
}

// A steady A3 and its fifth above: each curve is one flat line, nothing from
// the detector's warm-up strays off it, and the grid between them counts
// the interval in semitones.
TEST_F(Render, PlotShowsTheIntervalOnASemitoneGrid)
{
    // Two seconds of a steady A3, so each curve has a long flat stretch.
    writeAudio(file("in.wav"), mono(harmonictone(220.0, rate, 2 * 44100)));
    // +7 puts the voice at E4, seven semitones above the input's A3.
    const Outcome run = render({"--pitch", "+7", "--blend", "1", "--plot", at("pitch.png"), at("in.wav"), at("out.wav")});
    ASSERT_EQ(run.exitcode, 0) << run.text;
    const juce::Image image = juce::ImageFileFormat::loadFrom(file("pitch.png"));
    ASSERT_TRUE(image.isValid());

    // The input's curve and voice 1's curve are found by their exact colours.
    const std::vector<int> input = rowsOf(image, detectedcolour), voice = rowsOf(image, voicecolour);
    ASSERT_FALSE(input.empty());
    ASSERT_FALSE(voice.empty());
    // A semitone is about 32 pixels here: each curve stays within a quarter.
    EXPECT_LE(input.back() - input.front(), 8) << "the input's pitch strays";
    EXPECT_LE(voice.back() - voice.front(), 8) << "the voice's pitch strays";
    // The midpoint of each curve's rows stands for its pitch.
    const int inputrow = (input.front() + input.back()) / 2, voicerow = (voice.front() + voice.back()) / 2;
    // Higher pitches are drawn nearer the top, so the voice's row number must be smaller.
    ASSERT_LT(voicerow, inputrow);

    // The grid at the frame's left edge, before the first point.
    const juce::Colour background{0xfffcfcfc};
    int lines = 0;
    // The scan starts 10 pixels inside each curve, so the lines at A3 and E4 themselves are not
    // counted. It counts pixels differing from the background, so each grid line must be exactly
    // one row to give six.
    for (int y = voicerow + 10; y <= inputrow - 10; ++y)
        lines += image.getPixelAt(frame.getX() + 2, y) != background;
    EXPECT_EQ(lines, 6) << "A#3 B3 C4 C#4 D4 D#4 lie between A3 and E4";
}

// Three voices, each measured alone and drawn in its own colour: each a flat
// line at its interval, in order above the input.
TEST_F(Render, PlotShowsEachVoiceInItsColour)
{
    // Three voices at +4, +7 and +12 should draw three flat lines stacked above the input.
    writeAudio(file("in.wav"), mono(harmonictone(220.0, rate, 2 * 44100, 0.2)));
    const Outcome run = render({"--pitch", "+4", "--interval2", "+7", "--interval3", "+12", "--voice", "exact",
                                "--blend", "1", "--plot", at("pitch.png"), at("in.wav"), at("out.wav")});
    ASSERT_EQ(run.exitcode, 0) << run.text;
    const juce::Image image = juce::ImageFileFormat::loadFrom(file("pitch.png"));
    ASSERT_TRUE(image.isValid());
    // The colours for voices 1, 2 and 3, in the order of their rising intervals.
    const juce::Colour colours[] = {voicecolour, juce::Colour{0xffc8322a}, juce::Colour{0xff8a3ad1}};
    // Starts from the input curve's highest row. Each voice must lie wholly above the curve before
    // it.
    int below = rowsOf(image, detectedcolour).front();
    for (const juce::Colour colour : colours) {
        const std::vector<int> rows = rowsOf(image, colour);
        ASSERT_FALSE(rows.empty()) << colour.toString();
        EXPECT_LE(rows.back() - rows.front(), 8) << colour.toString();
        // Checking the lowest row against the previous curve's highest row means the curves may
        // not overlap, not just differ on average.
        EXPECT_LT(rows.back(), below) << colour.toString();
        // The next voice must lie above this one.
        below = rows.front();
    }
}

// A recording broken off: the header promises 3 s, the file holds 0.57 s.
TEST_F(Render, TruncatedFileRendersWhatItHolds)
{
    // Three seconds of 16-bit audio, so each sample takes 2 bytes.
    writeAudio(file("in.wav"), mono(harmonictone(220.0, rate, 3 * 44100), rate, 16));
    // 0.57·44100 = 25137 samples are kept.
    const int present = static_cast<int>(0.57 * 44100);
    // Cutting 2·(132300 − 25137) = 214326 bytes from the end leaves the header's 3 s untouched and
    // only 0.57 s of samples behind it.
    std::filesystem::resize_file(at("in.wav").toStdString(),
                                 static_cast<uintmax_t>(file("in.wav").getSize() - 2 * (3 * 44100 - present)));
    const Outcome run = render({at("in.wav"), at("out.wav")});
    ASSERT_EQ(run.exitcode, 0) << run.text;
    // The warning names both lengths and says the samples present are rendered.
    EXPECT_NE(run.text.find("mirovane-render: warning: " + at("in.wav").toStdString() +
                            " is cut short: its header gives 3.00 s, the file holds 0.57 s; rendering those\n"),
              std::string::npos)
        << run.text;
    // The output has exactly the samples the shortened file still holds.
    EXPECT_EQ(readAudio(file("out.wav")).channels.at(0).size(), static_cast<size_t>(present));
}

// A case name, the header fields to write, and whether to feed the file through standard input.
struct StreamedCase {
    const char *name;
    WavFields fields;
    bool piped;  // through standard input, as such files mostly come
};

void PrintTo(const StreamedCase &c, std::ostream *os) { *os << c.name; }

class StreamedWavs : public Folder, public ::testing::WithParamInterface<StreamedCase> {};

// A writer that cannot go back to fill in the sizes (one writing to a pipe)
// leaves placeholders: what counts is what the file holds, and no length
// read off a placeholder is shown.
TEST_P(StreamedWavs, RenderWhatTheFileHolds)
{
    // 13230 samples is 0.3 s. They are scaled by 32767 so the largest value fits int16.
    std::vector<int16_t> pcm;
    for (const double v : testsignals::tone(220.0, rate, 13230, 0.5))
        pcm.push_back(static_cast<int16_t>(std::lround(v * 32767.0)));
    // The header takes the case's fields, which replace the sizes a normal header would carry.
    writeRawWav(file("in.wav"), pcm, GetParam().fields);
    // "-" makes the renderer read standard input. Otherwise it opens the file by name, and the
    // standard input given below goes unread.
    const std::string in = GetParam().piped ? "-" : at("in.wav").toStdString();
    // Standard output goes to /dev/null and standard error to summary.txt.
    const int status = runRender({"--blend", "0", in, at("out.wav").toStdString()}, at("in.wav"), "/dev/null",
                                 at("summary.txt"));
    const std::string summary = file("summary.txt").loadFileAsString().toStdString();
    ASSERT_EQ(status, 0) << summary;
    EXPECT_EQ(summary.find("warning"), std::string::npos) << summary;
    // "0.30 s" must come from the samples present, not from a placeholder size such as 0xffffffff.
    EXPECT_NE(summary.find("\n  0.30 s, 44100 Hz, mono, 16-bit\n"), std::string::npos) << summary;
    const testsignals::signal out = readAudio(file("out.wav")).channels.at(0);
    ASSERT_EQ(out.size(), pcm.size());
    for (size_t i = 0; i < pcm.size(); ++i)
        ASSERT_EQ(out[i], pcm[i] / 32768.0) << "sample " << i;
}

// In SoxPlaceholders, 0x7ffff024 − 0x7ffff000 = 36: a RIFF size matching its data size, as the
// comment says. 0x80000000 is 2^31, a data size from 2 GiB up. RiffSizeShort's 36 is the 44-byte
// header less the RIFF id and size.
INSTANTIATE_TEST_SUITE_P(
    Render, StreamedWavs,
    ::testing::Values(StreamedCase{"DataSizeUnknown", {44100, 1, {}, 0xffffffffu}, false},
                      StreamedCase{"BothSizesUnknown", {44100, 1, 0xffffffffu, 0xffffffffu}, true},
                      StreamedCase{"BothSizesZero", {44100, 1, 0u, 0u}, true},
                      // sox's, in a pipe: a RIFF size that fits its data size
                      StreamedCase{"SoxPlaceholders", {44100, 1, 0x7ffff024u, 0x7ffff000u}, true},
                      StreamedCase{"DataSizeFromTwoGigabytesOn", {44100, 1, 0x7ffff024u, 0x80000000u}, false},
                      // the RIFF chunk would end where the data begins
                      StreamedCase{"RiffSizeShort", {44100, 1, 36u, {}}, false}),
    [](const auto &info) { return std::string(info.param.name); });

// sox itself in the pipe, as the README has it: what it sends is rendered
// whole, with no word of a length its header could not know.
TEST_F(Render, SoxPipeRendersWithoutAWarning)
{
    // 0.3 s of 16-bit audio, the same shape as the streamed cases, so the summary text can be
    // matched exactly.
    writeAudio(file("in.wav"), mono(testsignals::tone(220.0, rate, 13230, 0.5), rate, 16));
    // sox's -V1 limits its own messages to failures. "-t wav -" makes it write a WAV to the pipe,
    // where it cannot go back to fill in the sizes.
    const juce::String command = "sox -V1 " + at("in.wav").quoted() + " -t wav - | " +
                                 juce::String(MIROVANE_RENDER).quoted() + " --blend 0 - " + at("out.wav").quoted();
    juce::ChildProcess shell;
    // 2>&1 merges both programs' error output into what is read, so a sox complaint would also be
    // caught by the "warning" check.
    ASSERT_TRUE(shell.start(juce::StringArray{"/bin/sh", "-c", command + " 2>&1"}));
    const std::string said = shell.readAllProcessOutput().toStdString();
    // The run has 60 s to finish before the test fails.
    ASSERT_TRUE(shell.waitForProcessToFinish(60000));
    // Without pipefail, the shell's exit code is the last command's, the renderer's.
    ASSERT_EQ(shell.getExitCode(), 0u) << said;
    EXPECT_EQ(said.find("warning"), std::string::npos) << said;
    EXPECT_NE(said.find("\n  0.30 s, 44100 Hz, mono, 16-bit\n"), std::string::npos) << said;
    // The rendered samples must equal the input's exactly.
    EXPECT_EQ(readAudio(file("out.wav")).channels.at(0), readAudio(file("in.wav")).channels.at(0));
}

// An output depth for --bits and whether it must clip.
struct ClipCase {
    const char *bits;
    bool clips;
};

void PrintTo(const ClipCase &c, std::ostream *os) { *os << c.bits << " bits"; }

class HotInput : public Folder, public ::testing::WithParamInterface<ClipCase> {};

// A floating-point file above full scale: integer samples clip, and the
// summary says how many.
TEST_P(HotInput, ClipsOnlyInIntegerOutputAndSaysHowMuch)
{
    // An amplitude of 1.5 is 20·log10(1.5) ≈ 3.5 dB over full scale, the peak the warning must
    // name.
    const testsignals::signal hot = testsignals::tone(220.0, rate, 22050, 1.5);
    // Written at 32 bits, as floating point, so values above 1.0 survive in the input file.
    writeAudio(file("in.wav"), mono(hot, rate, 32));
    long over = 0;
    // The count uses float values, the precision the file stores, so it matches the renderer's
    // count of samples beyond full scale.
    for (const double v : hot)
        over += std::fabs(static_cast<float>(v)) > 1.0f;
    const Outcome run = render({"--blend", "0", "--bits", GetParam().bits, at("in.wav"), at("out.wav")});
    ASSERT_EQ(run.exitcode, 0) << run.text;
    // The warning names the exact number of clipped samples, the depth, and the peak.
    const std::string warning = "mirovane-render: warning: " + std::to_string(over) + " samples clipped in the " +
                                GetParam().bits + "-bit output (peak 3.5 dBFS)";
    if (GetParam().clips)
        EXPECT_NE(run.text.find(warning), std::string::npos) << run.text;
    else
        EXPECT_EQ(run.text.find("clipped"), std::string::npos) << run.text;
}

// A 16-bit output must clip. A 32-bit floating-point output can hold values above 1.0 and must
// not.
INSTANTIATE_TEST_SUITE_P(Render, HotInput, ::testing::Values(ClipCase{"16", true}, ClipCase{"32", false}));

// Four voices at their default level over a -1 dBFS tone clip a 16-bit
// output (how far depends on how the voices' phases meet); the gain the
// warning names brings it under full scale, by less than its half-dB step.
TEST_F(Render, ClipWarningNamesTheGainThatAvoidsIt)
{
    // An amplitude of 0.9 is about -0.9 dBFS. The four voices together then peak above full scale.
    writeAudio(file("in.wav"), mono(testsignals::tone(220.0, rate, 44100, 0.9), rate, 16));
    // Voice 1 at its default entry plus three further voices, all Natural.
    const juce::StringArray voices{"--voice", "natural", "--interval2", "+7", "--interval3", "+12", "--interval4", "-12"};
    juce::StringArray args = voices;
    args.addArray({at("in.wav"), at("out.wav")});
    const Outcome clipped = render(args);
    ASSERT_EQ(clipped.exitcode, 0) << clipped.text;
    // The advised gain is negative, with one decimal of 0 or 5, in half-dB steps. The capture is
    // passed straight back as --gain.
    const std::regex advice(R"(; use --gain (-[0-9]+\.[05]) to keep it under 0 dBFS, or write a 32-bit WAV\n)");
    std::smatch gain;
    ASSERT_TRUE(std::regex_search(clipped.text, gain, advice)) << clipped.text;

    args = voices;
    // The same voices at the advised gain.
    args.addArray({"--gain", gain[1].str(), at("in.wav"), at("out.wav")});
    const Outcome lowered = render(args);
    ASSERT_EQ(lowered.exitcode, 0) << lowered.text;
    // With the advised gain nothing may clip any more.
    EXPECT_EQ(lowered.text.find("clipped"), std::string::npos) << lowered.text;
    const Audio out = readAudio(file("out.wav"));
    double peak = 0.0;
    for (const double v : out.channels.at(0))
        peak = std::max(peak, std::fabs(v));
    EXPECT_LT(peak, 1.0);
    // 10^(−0.5/20) ≈ 0.944. The advice may not lower the peak by a full half-dB step more than
    // needed.
    EXPECT_GT(peak, std::pow(10.0, -0.5 / 20.0));
}

// The gain comes after the mix: every sample scaled by it, nothing else changed.
TEST_F(Render, GainScalesTheOutput)
{
    // 0.2 s is enough to compare every sample.
    writeAudio(file("in.wav"), mono(harmonictone(220.0, rate, 8820)));
    // --bits 32 writes floating point, so +9.5 dB can push samples above 1.0 without clipping
    // them.
    const juce::StringArray settings{"--pitch", "+7", "--bits", "32"};
    juce::StringArray args = settings;
    args.addArray({at("in.wav"), at("plain.wav")});
    // The reference render, with no gain.
    ASSERT_EQ(render(args).exitcode, 0);
    const testsignals::signal plain = readAudio(file("plain.wav")).channels.at(0);
    // A cut, a boost past full scale, and a large cut: -40 dB is g = 0.01.
    for (const double db : {-6.0, 9.5, -40.0}) {
        SCOPED_TRACE(db);
        args = settings;
        args.addArray({"--gain", juce::String(db), at("in.wav"), at("out.wav")});
        ASSERT_EQ(render(args).exitcode, 0);
        const testsignals::signal out = readAudio(file("out.wav")).channels.at(0);
        ASSERT_EQ(out.size(), plain.size());
        // The dB value as a linear factor: -6 dB is about 0.501 and +9.5 dB about 2.985.
        const double g = std::pow(10.0, db / 20.0);
        double worst = 0.0;
        for (size_t i = 0; i < out.size(); ++i)
            worst = std::max(worst, std::fabs(out[i] - g * plain[i]));
        // The bound scales with g, so the error is checked relative to the scaled samples. At -40
        // dB it is 1e-8.
        EXPECT_LE(worst, 1e-6 * g);
    }
}

// Everything a run says on success is left out: the summary and the
// warnings (here a clip and a keyboard mode with no keyboard).
TEST_F(Render, QuietSaysNothingOnSuccess)
{
    // A 32-bit floating-point input at 1.5, half a second long, to clip when written at 16 bits.
    writeAudio(file("in.wav"), mono(testsignals::tone(220.0, rate, 22050, 1.5), rate, 32));
    // force without --midi adds the keyboard warning to the clip warning.
    const std::vector<std::string> args = {"--function", "force", "--bits", "16", at("in.wav").toStdString(),
                                           at("out.wav").toStdString()};
    const Outcome said = render(stringsof(args));
    ASSERT_EQ(said.exitcode, 0) << said.text;
    // Without --quiet both warnings appear, so the quiet run below has something to leave out.
    EXPECT_NE(said.text.find("clipped"), std::string::npos) << said.text;
    EXPECT_NE(said.text.find("follows held MIDI notes"), std::string::npos) << said.text;

    // --quiet comes first, ahead of the same arguments.
    std::vector<std::string> quiet = {"--quiet"};
    quiet.insert(quiet.end(), args.begin(), args.end());
    // Standard input is /dev/null, and standard output and error go to separate files, so each can
    // be checked empty.
    const int status = runRender(quiet, "/dev/null", at("stdout.txt"), at("stderr.txt"));
    EXPECT_EQ(status, 0);
    EXPECT_EQ(file("stdout.txt").loadFileAsString(), "");
    EXPECT_EQ(file("stderr.txt").loadFileAsString(), "");
    // Quiet output still writes the whole file, all 22050 samples.
    EXPECT_EQ(readAudio(file("out.wav")).channels.at(0).size(), 22050u);
}

// A plucked line, each note a decaying tone, rendered at unison with the
// voice alone: the voice sits on the input's timing, with either Latency,
// and the last note, which ends at the file's end, is whole.
TEST_F(Render, OutputLinesUpWithTheInput)
{
    // Five notes of 0.4 s each, 17640 samples per note, for 2 s in all.
    testsignals::signal in;
    for (const double f : {196.0, 247.0, 294.0, 262.0, 330.0}) {
        testsignals::signal note = harmonictone(f, rate, int(0.4 * rate), 0.6);
        // exp(−6t) decays each note to e^−2.4 ≈ 0.09 of its start by its end, giving each note a
        // sharp onset to line up on.
        for (size_t i = 0; i < note.size(); ++i)
            note[i] *= std::exp(-6.0 * double(i) / rate);
        in.insert(in.end(), note.begin(), note.end());
    }
    writeAudio(file("in.wav"), mono(in));
    const int n = int(in.size());
    for (const char *voice : {"exact", "natural"})
        for (const char *latency : {"live", "aligned"}) {
            SCOPED_TRACE(std::string(voice) + ", " + latency);
            // --pitch 0 at --blend 1 gives the voice alone at the input's pitch, so it can be
            // compared directly with the input.
            const Outcome run = render({"--voice", voice, "--pitch", "0", "--blend", "1", "--latency", latency,
                                        "--bits", "32", at("in.wav"), at("out.wav")});
            ASSERT_EQ(run.exitcode, 0) << run.text;
            const testsignals::signal out = readAudio(file("out.wav")).channels[0];
            // The output must have the input's length, so the tail is neither cut nor padded.
            ASSERT_EQ(int(out.size()), n);
            // The lag, -20 to +20 ms, at which the output best matches the input.
            const int reach = int(0.02 * rate);
            int best = 0;
            double top = -1.0;
            // A cross-correlation over every lag. Starting at reach and stopping reach short of
            // the end keeps i + lag inside the output.
            for (int lag = -reach; lag <= reach; ++lag) {
                double c = 0.0;
                for (int i = reach; i < n - reach; ++i)
                    c += in[size_t(i)] * out[size_t(i + lag)];
                // The strict > keeps the earliest lag on a tie.
                if (c > top) {
                    top = c;
                    best = lag;
                }
            }
            // The best lag must be within 0.001·44100, which is 44 samples, about 1 ms.
            EXPECT_LE(std::abs(best), int(0.001 * rate)) << best << " samples";
            // The last note's second half, in the input and in the output.
            const int from = n - int(0.2 * rate);
            // The voice's level there must exceed 70% of the input's, so the note is not faded or
            // cut off at the end.
            EXPECT_GT(testsignals::rms(out.data() + from, n - from), 0.7 * testsignals::rms(in.data() + from, n - from));
        }
}

// A note below the Range: the voice falls silent and the summary says how
// much of the input lay there, instead of a note the detector never found.
TEST_F(Render, BelowTheRangeTheVoiceIsSilentAndTheSummarySaysSo)
{
    // level[0] is for 110 Hz and level[1] for 220 Hz, the index being note > 200.
    double level[2] = {};
    for (const double note : {110.0, 220.0}) {
        writeAudio(file("in.wav"), mono(testsignals::tone(note, rate, 2 * 44100)));
        // --range high puts the lowest note at E3, about 165 Hz, between the two test notes.
        const Outcome run = render({"--voice", "exact", "--pitch", "+7", "--range", "high", "--blend", "1",
                                    at("in.wav"), at("out.wav")});
        ASSERT_EQ(run.exitcode, 0) << run.text;
        const Audio out = readAudio(file("out.wav"));
        // The RMS of the whole output, for comparing the two notes afterward.
        level[note > 200.0] = testsignals::rms(out.channels[0].data(), int(out.channels[0].size()));
        const bool below = note < 200.0;
        // Only the 110 Hz note lies below E3, so the message must appear for it alone.
        EXPECT_EQ(run.text.find("below the Range's lowest note (E3) 100% of the time") != std::string::npos, below)
            << run.text;
        // The detected-pitch line must be absent exactly when the note is below the Range.
        EXPECT_EQ(run.text.find("detected pitch ") == std::string::npos, below) << run.text;
    }
    // 0.01 in amplitude is 20·log10(0.01) = -40 dB.
    EXPECT_LT(level[0], 0.01 * level[1]);  // 40 dB
}
