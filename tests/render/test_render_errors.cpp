// SPDX-License-Identifier: AGPL-3.0-or-later
// Bad input: one line on stderr, a non-zero exit, and no file touched.
#include "renderrig.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <map>

using namespace renderrig;

namespace {

// Every file below the folder (hidden ones included): its contents, or
// where it links to, and its permissions.
std::map<std::string, std::string> snapshot(const juce::File &dir)
{
    // Each entry maps a path relative to dir to its contents, its link target or "<folder>",
    // followed by ", mode " and the raw st_mode. Comparing a map taken before a run with one taken
    // after catches any file the run created, removed, rewrote, replaced or re-permissioned.
    std::map<std::string, std::string> files;
    // The search is recursive and includes folders, so a file left inside sub, or a new empty
    // folder, also changes the map.
    for (const juce::File &f : dir.findChildFiles(juce::File::findFilesAndDirectories, true)) {
        struct stat status {};
        // lstat, unlike stat, describes a link itself rather than what it points to. If the call
        // fails, only this expectation fails, and status stays zero-filled.
        EXPECT_EQ(lstat(f.getFullPathName().toRawUTF8(), &status), 0) << f.getFullPathName();
        // The link test comes first, so link.wav and readonlylink.wav are recorded by their
        // targets and never read through. A write through a link therefore shows up under the
        // target's own entry.
        const juce::String what = f.isSymbolicLink() ? "-> " + f.getNativeLinkedTarget()
                                  : f.isDirectory()  ? juce::String("<folder>")
                                                     : f.loadFileAsString();
        // st_mode holds the file type bits as well as the permissions. For example, readonly.wav
        // at 0444 is a regular file, 0100000 + 0444, which std::to_string prints as 33060.
        files[f.getRelativePathFrom(dir).toStdString()] = what.toStdString() + ", mode " + std::to_string(status.st_mode);
    }
    return files;
}

// SetUp lays out every file the refusal cases name. expectRefused runs one command against that
// layout and checks the message, the exit code and that the folder is unchanged.
class Refusals : public Folder {
protected:
    void SetUp() override
    {
        Folder::SetUp();
        // 4410 samples at 44100 Hz is a tenth of a second of 220 Hz at amplitude 0.5.
        const auto tone = testsignals::tone(220.0, 44100.0, 4410);
        writeAudio(file("in.wav"), mono(tone));
        // Three identical channels at 44100 Hz and 16 bits, for the case that expects "has 3
        // channels".
        writeAudio(file("three.wav"), {44100.0, 16, {tone, tone, tone}});
        // Text under a .wav name, so the run must reject it by its contents; the MIDI and
        // state-file cases reuse it.
        ASSERT_TRUE(file("notaudio.wav").replaceWithText("not audio at all"));
        // An existing output whose text must survive every refused run unchanged.
        ASSERT_TRUE(file("out.wav").replaceWithText("an earlier render"));
        // A plain file sitting where a folder is expected, for OutputFolderIsAFile.
        ASSERT_TRUE(file("plain").replaceWithText("a file, not a folder"));
        ASSERT_TRUE(file("sub").createDirectory());
        // Creates link.wav pointing at in.wav (false: do not overwrite an existing link).
        // OutputIsInputThroughLink writes to link.wav and must be told it is the input.
        ASSERT_TRUE(file("in.wav").createSymbolicLink(file("link.wav"), false));
        ASSERT_TRUE(file("readonly.wav").replaceWithText("an earlier render, kept"));
        // 0444 lets nobody write, except root. ReadOnlyOutput writes to this file directly;
        // LinkToReadOnlyOutput writes to it through readonlylink.wav and expects the target's path
        // in the message.
        ASSERT_EQ(chmod(file("readonly.wav").getFullPathName().toRawUTF8(), 0444), 0);
        ASSERT_TRUE(file("readonly.wav").createSymbolicLink(file("readonlylink.wav"), false));
        // Written from the double samples themselves. The DoubleWav case expects this file to be
        // refused as a 64-bit floating-point WAV.
        writeRawWav(file("double.wav"), tone);
        // Broken headers, each with the samples of a 16-bit file after it.
        std::vector<int16_t> pcm;
        // Scales to 16-bit integers. With amplitude 0.5 a peak of 0.5 gives 16383.5, which
        // std::lround rounds away from zero to 16384.
        for (const double v : tone)
            pcm.push_back(static_cast<int16_t>(std::lround(v * 32767.0)));
        // Each broken file carries valid 16-bit samples, so the only fault is the header field set
        // in the braces.
        writeRawWav(file("rate0.wav"), pcm, {0});
        // 4000000000 still fits an unsigned 32-bit field, so the header is well formed; the case
        // expects the rate itself to be refused.
        writeRawWav(file("rate4e9.wav"), pcm, {4000000000u});
        writeRawWav(file("nochannels.wav"), pcm, {44100, 0});
        writeRawWav(file("empty.wav"), std::vector<int16_t>{});
        // Byte 30 falls inside the format chunk, and the case expects the message to name that
        // byte.
        writeRawWav(file("cutheader.wav"), pcm, {44100, 1, {}, {}, 30});  // in the format chunk
    }

    // Runs with "{dir}" in the arguments standing for the folder; expects the
    // exit code and the message, and the folder exactly as it was.
    void expectRefused(const std::vector<std::string> &args, int exitcode, const std::string &message)
    {
        // "{dir}" is expanded in every argument here, and in the expected message at the next
        // step, so the cases can name absolute paths.
        juce::StringArray expanded;
        for (const std::string &arg : args)
            expanded.add(juce::String(arg).replace("{dir}", dir.getFullPathName()));
        // The snapshot is taken after expansion and before the run, so the only thing between the
        // two snapshots is render.
        const auto before = snapshot(dir);
        const Outcome run = render(expanded);
        EXPECT_EQ(run.exitcode, exitcode) << run.text;
        // rfind with position 0 can only match at the very start, so it returns 0 exactly when the
        // text begins with the program's prefix.
        EXPECT_EQ(run.text.rfind("mirovane-render: ", 0), 0u) << run.text;
        const std::string expected = juce::String(message).replace("{dir}", dir.getFullPathName()).toStdString();
        // The expected message only has to appear somewhere in the text. A case that ends its
        // message in "\n" pins it to the end of the line; UnknownPitch includes the prefix itself
        // and so pins the whole line.
        EXPECT_NE(run.text.find(expected), std::string::npos) << run.text;
        // Exactly one newline: a single line, ending with a newline.
        EXPECT_EQ(std::count(run.text.begin(), run.text.end(), '\n'), 1) << run.text;
        // Map equality fails on a new temporary, a truncated out.wav, or a changed mode alike.
        EXPECT_EQ(snapshot(dir), before);
    }
};

}  // namespace

// One row of the table: the test name, the arguments with "{dir}" still in them, the expected exit
// code, and a fragment of the message.
struct BadCase {
    const char *name;
    std::vector<std::string> args;
    int exitcode;
    const char *message;
};

// gtest calls this to print a parameter, so a failure shows the case's name rather than the
// struct's bytes.
void PrintTo(const BadCase &c, std::ostream *os) { *os << c.name; }

class BadInput : public Refusals, public ::testing::WithParamInterface<BadCase> {};

TEST_P(BadInput, IsRefusedAndTouchesNothing)
{
    expectRefused(GetParam().args, GetParam().exitcode, GetParam().message);
}

// These keep "{dir}" unexpanded; expectRefused replaces it when each case runs.
const std::string inwav = "{dir}/in.wav", outwav = "{dir}/out.wav";

// The table expects 2 for a wrong option or option value, including a state that is not text, and
// mostly 1 for files that are missing, unreadable, of the wrong kind or cannot be written. The
// name lambda turns each row's name into its test name, so names may hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Render, BadInput,
    ::testing::Values(
        BadCase{"MissingInput", {"{dir}/missing.wav", outwav}, 1, "no such input file: "},
        BadCase{"InputIsAFolder", {"{dir}/sub", outwav}, 1, "sub is a folder, not an audio file"},
        BadCase{"InputNotAudio", {"{dir}/notaudio.wav", outwav}, 1, "notaudio.wav: not an audio file"},
        BadCase{"ThreeChannels", {"{dir}/three.wav", outwav}, 1, "has 3 channels; only mono and stereo"},
        BadCase{"UnknownPitch", {"--pitch", "+13", inwav, outwav}, 2,
                "mirovane-render: --pitch: unknown value \"+13\"; try 2nd..7th, 0, +1..+12 (or 1..12), -1..-12 "
                "(see --help)\n"},
        BadCase{"UnknownKey", {"--key", "H", inwav, outwav}, 2,
                "--key: unknown value \"H\"; try a major or minor name: G, Bb, Em"},
        BadCase{"KeyOfTwoMinds", {"--key", "C/Em", inwav, outwav}, 2, "--key: unknown value \"C/Em\""},
        BadCase{"UnknownTransient", {"--transient", "maybe", inwav, outwav}, 2,
                "--transient: unknown value \"maybe\"; try on, off (see --help)"},
        BadCase{"UnknownFunction", {"--function", "fast", inwav, outwav}, 2,
                "--function: unknown value \"fast\"; try normal, modu, force (see --help)"},
        BadCase{"UnknownVoice", {"--voice", "robot", inwav, outwav}, 2,
                "--voice: unknown value \"robot\"; try classic, exact, natural (see --help)"},
        BadCase{"StateThreeNumbers", {"--state", "0.5,0.5,0.5", inwav, outwav}, 2,
                "--state: 3 values; a saved state is 8, 9 or 20 to 29 comma-separated numbers from 0 to 1"},
        BadCase{"StateWord", {"--state", "default", inwav, outwav}, 2, "--state: 1 value; a saved state is"},
        BadCase{"StateLetters", {"--state", "a,b,c,d,e,f,g,h", inwav, outwav}, 2, "--state: \"a\" is not a number"},
        BadCase{"StateBlank", {"--state", " ", inwav, outwav}, 2, "--state: empty; a saved state is"},
        BadCase{"StateEmptyAttached", {"--state=", inwav, outwav}, 2, "--state: empty; a saved state is"},
        BadCase{"StateEmptyField", {"--state", "0.5,0.5,,0.5,0.5,0.5,0.5,0.5", inwav, outwav}, 2,
                "--state: \"\" is not a number"},
        BadCase{"StateAboveOne", {"--state", "0.5,0.5,0.5,1.5,0.5,0.5,0.5,0.5", inwav, outwav}, 2,
                "--state: 1.5 is outside 0 to 1"},
        BadCase{"StateNegative", {"--state", "0.5,0.5,0.5,0.5,0.5,0.5,0.5,-0.1", inwav, outwav}, 2,
                "--state: -0.1 is outside 0 to 1"},
        BadCase{"StateTenValues", {"--state", "0,0,0,0,0,0,0,0,0,0", inwav, outwav}, 2, "--state: 10 values"},
        BadCase{"StateNinthNotAVoice", {"--state", "0,0,0,0,0,0,0,0,0.7", inwav, outwav}, 2,
                "--state: the ninth value, the voice, is 0.7, not 0, 0.5 or 1"},
        BadCase{"StateFileIsAudio", {"--state-file", inwav, inwav, outwav}, 2,
                "in.wav: not text; a saved state is 8, 9 or 20 to 29 comma-separated numbers"},
        BadCase{"FlagWithValue", {"--stereo=yes", inwav, outwav}, 2, "--stereo takes no value"},
        BadCase{"ForgottenValue", {"--midi", "--pitch", "3rd", inwav, outwav}, 2, "--midi needs a value (see --help)"},
        BadCase{"DashDashEndsTheOptions", {"--", "--pitch", outwav}, 1, "no such input file: "},
        BadCase{"PrintStateAndStandardOutput", {"--print-state", inwav, "-"}, 2,
                "--print-state and OUTPUT - would both write to stdout"},
        BadCase{"PlotOfUnknownType", {"--plot", "{dir}/pitch.gif", inwav, outwav}, 1,
                "pitch.gif: unknown picture type, use .png or .jpg"},
        BadCase{"SampleRateZero", {"{dir}/rate0.wav", outwav}, 1,
                "rate0.wav: its header gives a sample rate of 0 Hz, which the voices cannot work at\n"},
        BadCase{"SampleRateFourGigahertz", {"{dir}/rate4e9.wav", outwav}, 1,
                "rate4e9.wav: its header gives a sample rate of 4000000000 Hz, which the voices cannot work at\n"},
        BadCase{"NoChannels", {"{dir}/nochannels.wav", outwav}, 1, "nochannels.wav: its header gives 0 channels\n"},
        BadCase{"EmptyData", {"{dir}/empty.wav", outwav}, 1, "empty.wav: its audio data is empty (0 samples)\n"},
        BadCase{"CutHeader", {"{dir}/cutheader.wav", outwav}, 1, "cutheader.wav: its header is cut short, at byte 30\n"},
        BadCase{"DoubleWav", {"{dir}/double.wav", outwav}, 1,
                "double.wav: a 64-bit floating-point WAV; convert it to 32 bits or fewer first"},
        BadCase{"OggBits", {"--bits", "16", inwav, "{dir}/out.ogg"}, 1,
                "cannot store 16-bit samples; use --bits 32 or leave --bits out"},
        BadCase{"BlendAboveOne", {"--blend", "1.5", inwav, outwav}, 2, "--blend: 1.5 is out of range, expected 0 to 1"},
        BadCase{"DetuneBelowMinusOne", {"--detune", "-2", inwav, outwav}, 2, "--detune: -2 is out of range, expected -1 to 1"},
        BadCase{"LevelAboveSix", {"--level2", "+9", inwav, outwav}, 2, "--level2: +9 is out of range, expected -94 to 6"},
        BadCase{"PanBeyondASide", {"--pan3", "L150", inwav, outwav}, 2, "--pan3: L150 is out of range, expected -1 to 1"},
        BadCase{"IntervalBeyondAnOctave", {"--interval4", "+13", inwav, outwav}, 2,
                "--interval4: unknown value \"+13\"; try off, or as --pitch (see --help)"},
        BadCase{"BlendNotANumber", {"--blend", "half", inwav, outwav}, 2, "--blend: \"half\" is not a number"},
        BadCase{"BlendNotFinite", {"--blend", "nan", inwav, outwav}, 2, "--blend: \"nan\" is not a number"},
        BadCase{"UnknownPreset", {"--preset", "Four-Part Harmony", inwav, outwav}, 2,
                "--preset: no factory preset is called \"Four-Part Harmony\"; --list-presets lists them\n"},
        BadCase{"PresetAndState", {"--state", "0,0,0,0,0,0,0,0", "--preset", "Doubler", inwav, outwav}, 2,
                "--preset and --state both give every setting; use one of them"},
        BadCase{"GainNotANumber", {"--gain", "loud", inwav, outwav}, 2, "--gain: \"loud\" is not a number"},
        BadCase{"GainNotFinite", {"--gain", "nan", inwav, outwav}, 2, "--gain: \"nan\" is not a number"},
        BadCase{"GainAbsurd", {"--gain", "1e6", inwav, outwav}, 2, "--gain: 1e6 is out of range, expected -96 to 24"},
        BadCase{"QuietStillSaysWhy", {"--quiet", "{dir}/missing.wav", outwav}, 1, "no such input file: "},
        BadCase{"BlockZero", {"--block", "0", inwav, outwav}, 2, "--block: 0 is out of range"},
        BadCase{"BlockFraction", {"--block", "2.5", inwav, outwav}, 2, "--block: 2.5 is out of range"},
        BadCase{"BitsTwenty", {"--bits", "20", inwav, outwav}, 2, "--bits: 20 is not one of 16, 24, 32"},
        BadCase{"OutputIsInput", {inwav, inwav}, 1, "in.wav is the input file"},
        BadCase{"OutputIsInputWithDot", {inwav, "{dir}/./in.wav"}, 1, "is the input file"},
        BadCase{"OutputIsInputThroughParent", {inwav, "{dir}/sub/../in.wav"}, 1, "is the input file"},
        BadCase{"OutputIsInputThroughLink", {inwav, "{dir}/link.wav"}, 1, "is the input file"},
        BadCase{"PlotIsInput", {"--plot", inwav, inwav, outwav}, 1, "is the input file"},
        BadCase{"PlotIsOutput", {"--plot", outwav, inwav, outwav}, 1, "the plot and the output are the same file"},
        BadCase{"ReadOnlyOutput", {inwav, "{dir}/readonly.wav"}, 1, "readonly.wav: it is read-only\n"},
        BadCase{"LinkToReadOnlyOutput", {inwav, "{dir}/readonlylink.wav"}, 1,
                "cannot replace {dir}/readonly.wav: it is read-only\n"},
        BadCase{"OutputFolderMissing", {inwav, "{dir}/nowhere/out.wav"}, 1, "no such folder: "},
        BadCase{"OutputFolderIsAFile", {inwav, "{dir}/plain/out.wav"}, 1, "no such folder: "},
        BadCase{"OutputIsAFolder", {inwav, "{dir}/sub"}, 1, "sub is a folder; give a file name"},
        BadCase{"UnknownOutputType", {inwav, "{dir}/out.mp3"}, 1, "out.mp3: unknown file type"},
        BadCase{"FlacCannotStore32Bits", {"--bits", "32", inwav, "{dir}/out.flac"}, 1,
                "cannot store 32-bit samples; use --bits 16|24"},
        BadCase{"MissingMidi", {"--midi", "{dir}/none.mid", inwav, outwav}, 1, "no such MIDI file: "},
        BadCase{"MidiNotMidi", {"--midi", "{dir}/notaudio.wav", inwav, outwav}, 1,
                "notaudio.wav is not a standard MIDI file\n"},
        BadCase{"MidiIsAFolder", {"--midi", "{dir}/sub", inwav, outwav}, 1, "sub is a folder, not a MIDI file\n"},
        // a state file as any other file the run reads
        BadCase{"MissingStateFile", {"--state-file", "{dir}/none.txt", inwav, outwav}, 1, "no such state file: "},
        BadCase{"MissingStateFileForPrintState", {"--state-file", "{dir}/none.txt", "--print-state"}, 1,
                "no such state file: {dir}/none.txt\n"},
        BadCase{"StateFileIsAFolder", {"--state-file", "{dir}/sub", inwav, outwav}, 1,
                "sub is a folder, not a state file\n"},
        BadCase{"UnknownOption", {"--frobnicate", inwav, outwav}, 2, "unknown option --frobnicate"},
        BadCase{"MissingOutput", {inwav}, 2, "missing OUTPUT"},
        BadCase{"MissingValue", {inwav, outwav, "--pitch"}, 2, "--pitch needs a value"},
        BadCase{"TooManyFiles", {inwav, outwav, "{dir}/more.wav"}, 2, "too many arguments"}),
    [](const auto &info) { return std::string(info.param.name); });

// Permissions stop everyone but root.
TEST_F(Refusals, UnreadableInputAndReadOnlyFolder)
{
    // Root bypasses permission bits, so none of the refusals below would happen.
    if (geteuid() == 0)
        GTEST_SKIP() << "root reads and writes everything";
    // Mode 0 takes every permission away. The next step restores 0644 because the later runs in
    // this test read in.wav as their input.
    ASSERT_EQ(chmod(file("in.wav").getFullPathName().toRawUTF8(), 0), 0);
    expectRefused({inwav, outwav}, 1, "in.wav: permission denied");
    ASSERT_EQ(chmod(file("in.wav").getFullPathName().toRawUTF8(), 0644), 0);

    // Unreadable, not "no MIDI file".
    ASSERT_EQ(chmod(file("notaudio.wav").getFullPathName().toRawUTF8(), 0), 0);
    // The same unreadable file, given as a MIDI file and then as a state file, must be reported as
    // unreadable rather than as the wrong kind of file.
    expectRefused({"--midi", "{dir}/notaudio.wav", inwav, outwav}, 1, "notaudio.wav: permission denied");
    expectRefused({"--state-file", "{dir}/notaudio.wav", inwav, outwav}, 1, "notaudio.wav: permission denied");
    ASSERT_EQ(chmod(file("notaudio.wav").getFullPathName().toRawUTF8(), 0644), 0);

    // 0555 still lets snapshot list and enter sub, but nothing can be created in it.
    ASSERT_EQ(chmod(file("sub").getFullPathName().toRawUTF8(), 0555), 0);
    expectRefused({inwav, "{dir}/sub/out.wav"}, 1, "cannot write in ");
    ASSERT_EQ(chmod(file("sub").getFullPathName().toRawUTF8(), 0755), 0);
}

// The parameter is the signal number sent to the child.
class Interrupts : public Refusals, public ::testing::WithParamInterface<int> {};

// Stopped halfway, a run leaves the folder as it found it: the earlier
// output, and no half-written temporary the size of what was rendered.
TEST_P(Interrupts, LeaveNoTemporaryBehind)
{
    // Long, and one sample per block, so that the signal comes mid-render.
    writeAudio(file("long.wav"), mono(testsignals::harmonictone(220.0, 44100.0, 60 * 44100), 44100.0, 16));
    const auto before = snapshot(dir);
    const juce::TemporaryFile errors(".txt");
    childprocess::Setup setup;
    // One sample per block over 60 s means 2,646,000 blocks, so the render is still running when
    // the signal arrives.
    setup.args = {MIROVANE_RENDER, "--block", "1", at("long.wav").toStdString(), at("out.wav").toStdString()};
    // The child's error output goes to this temporary file, which lives outside dir so it never
    // shows in the snapshots.
    setup.errors = errors.getFile().getFullPathName().toStdString();
    childprocess::Child child(setup);
    ASSERT_TRUE(child.started());

    // A new top-level file with data in it means the render has started writing. The search is not
    // recursive, so its names match the snapshot's top-level keys.
    const auto growing = [&] {
        for (const juce::File &f : dir.findChildFiles(juce::File::findFiles, false))
            if (before.count(f.getFileName().toStdString()) == 0 && f.getSize() > 0)
                return true;
        return false;
    };
    // The folder is polled every 5 ms for up to 60 s.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!growing() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Checked again after the loop, so a timeout fails here instead of signalling a child that has
    // written nothing.
    ASSERT_TRUE(growing()) << "no temporary file appeared";

    child.signal(GetParam());
    ASSERT_TRUE(child.wait(std::chrono::seconds(10)));
    // Death by a signal is expected as 128 plus its number: 130 for SIGINT (2) and 143 for SIGTERM
    // (15).
    EXPECT_EQ(child.status128(), 128 + GetParam());
    // Exactly this one line, and nothing else, on the error output.
    EXPECT_EQ(errors.getFile().loadFileAsString(), "mirovane-render: interrupted\n");
    // The temporary is gone, and out.wav still holds "an earlier render".
    EXPECT_EQ(snapshot(dir), before);
}

INSTANTIATE_TEST_SUITE_P(Render, Interrupts, ::testing::Values(SIGINT, SIGTERM),
                         [](const auto &info) { return info.param == SIGINT ? "Ctrl_C" : "Kill"; });

// One way for writing the output to fail, run in a fresh child.
struct WriteFailure {
    const char *name;
    const char *output;      // OUTPUT; "-" sends it to stdout
    // The file the child's standard output goes to.
    const char *stdoutfile;
    // FullDisk gives -1 here and relies on /dev/full for its failure instead.
    long long limit;         // bytes a file may have
    const char *message;
};

void PrintTo(const WriteFailure &c, std::ostream *os) { *os << c.name; }

class WriteFailures : public Refusals, public ::testing::WithParamInterface<WriteFailure> {};

// A full disk names itself, and nothing is left behind.
TEST_P(WriteFailures, SayWhy)
{
    // Three seconds is 132,300 mono samples. At 16 bits or more that is at least 264,600 bytes,
    // about four times the 65,536-byte limit, so the output cannot finish.
    writeAudio(file("long.wav"), mono(testsignals::tone(220.0, 44100.0, 3 * 44100), 44100.0, 16));
    const auto before = snapshot(dir);
    const juce::TemporaryFile errors(".txt");
    const juce::String output = juce::String(GetParam().output).replace("{dir}", dir.getFullPathName());
    const int status = runRender({at("long.wav").toStdString(), output.toStdString()}, "/dev/null",
                                 GetParam().stdoutfile, errors.getFile().getFullPathName(), GetParam().limit);
    const std::string text = errors.getFile().loadFileAsString().toStdString();
    EXPECT_EQ(status, 1) << text;
    // The same prefix, message, single-line and unchanged-folder checks as expectRefused, applied
    // to a run started through runRender.
    EXPECT_EQ(text.rfind("mirovane-render: ", 0), 0u) << text;
    EXPECT_NE(text.find(GetParam().message), std::string::npos) << text;
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
    EXPECT_EQ(snapshot(dir), before);
}

// Writing to /dev/full fails with ENOSPC, whose standard text is "No space left on device". A
// file-size limit makes writes past it fail with EFBIG, whose standard text is "File too large".
INSTANTIATE_TEST_SUITE_P(
    Render, WriteFailures,
    ::testing::Values(WriteFailure{"FileTooLarge", "{dir}/out.wav", "/dev/null", 65536, " s: File too large\n"},
                      WriteFailure{"FullDisk", "-", "/dev/full", -1,
                                   "writing to standard output failed: No space left on device\n"}),
    [](const auto &info) { return std::string(info.param.name); });
