// SPDX-License-Identifier: AGPL-3.0-or-later
// Bad input: one line on stderr, a non-zero exit, and no file touched.
#include "renderrig.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>

using namespace renderrig;

namespace {

// Every file below the folder (hidden ones included) with its contents.
std::map<std::string, std::string> snapshot(const juce::File &dir)
{
    std::map<std::string, std::string> files;
    for (const juce::File &f : dir.findChildFiles(juce::File::findFilesAndDirectories, true))
        files[f.getRelativePathFrom(dir).toStdString()] = f.isDirectory() ? "<folder>" : f.loadFileAsString().toStdString();
    return files;
}

class Refusals : public Folder {
protected:
    void SetUp() override
    {
        Folder::SetUp();
        const auto tone = testsignals::tone(220.0, 44100.0, 4410);
        writeAudio(file("in.wav"), mono(tone));
        writeAudio(file("three.wav"), {44100.0, 16, {tone, tone, tone}});
        ASSERT_TRUE(file("notaudio.wav").replaceWithText("not audio at all"));
        ASSERT_TRUE(file("out.wav").replaceWithText("an earlier render"));
        ASSERT_TRUE(file("plain").replaceWithText("a file, not a folder"));
        ASSERT_TRUE(file("sub").createDirectory());
        ASSERT_TRUE(file("in.wav").createSymbolicLink(file("link.wav"), false));
    }

    // Runs with "{dir}" in the arguments standing for the folder; expects the
    // exit code and the message, and the folder exactly as it was.
    void expectRefused(const std::vector<std::string> &args, int exitcode, const std::string &message)
    {
        juce::StringArray expanded;
        for (const std::string &arg : args)
            expanded.add(juce::String(arg).replace("{dir}", dir.getFullPathName()));
        const auto before = snapshot(dir);
        const Outcome run = render(expanded);
        EXPECT_EQ(run.exitcode, exitcode) << run.text;
        EXPECT_EQ(run.text.rfind("mirovane-render: ", 0), 0u) << run.text;
        EXPECT_NE(run.text.find(message), std::string::npos) << run.text;
        EXPECT_EQ(std::count(run.text.begin(), run.text.end(), '\n'), 1) << run.text;
        EXPECT_EQ(snapshot(dir), before);
    }
};

}  // namespace

struct BadCase {
    const char *name;
    std::vector<std::string> args;
    int exitcode;
    const char *message;
};

void PrintTo(const BadCase &c, std::ostream *os) { *os << c.name; }

class BadInput : public Refusals, public ::testing::WithParamInterface<BadCase> {};

TEST_P(BadInput, IsRefusedAndTouchesNothing)
{
    expectRefused(GetParam().args, GetParam().exitcode, GetParam().message);
}

const std::string inwav = "{dir}/in.wav", outwav = "{dir}/out.wav";

INSTANTIATE_TEST_SUITE_P(
    Render, BadInput,
    ::testing::Values(
        BadCase{"MissingInput", {"{dir}/missing.wav", outwav}, 1, "no such input file: "},
        BadCase{"InputIsAFolder", {"{dir}/sub", outwav}, 1, "sub is a folder, not an audio file"},
        BadCase{"InputNotAudio", {"{dir}/notaudio.wav", outwav}, 1, "notaudio.wav: not an audio file"},
        BadCase{"ThreeChannels", {"{dir}/three.wav", outwav}, 1, "has 3 channels; only mono and stereo"},
        BadCase{"UnknownPitch", {"--pitch", "+13", inwav, outwav}, 2,
                "--pitch: unknown value \"+13\"; valid: \"2nd Harmony +2/+1\", \"3rd Harmony +3/+4\""},
        BadCase{"UnknownKey", {"--key", "H", inwav, outwav}, 2, "--key: unknown value \"H\"; valid: \"C  / Am\", \"C# / A#m\""},
        BadCase{"UnknownTransient", {"--transient", "maybe", inwav, outwav}, 2,
                "\"Transient Fix Off\", \"Transient Fix On\" or on, off"},
        BadCase{"UnknownFunction", {"--function", "fast", inwav, outwav}, 2,
                "\"Keyboard-Force Mode\" or normal, modu, force"},
        BadCase{"UnknownVoice", {"--voice", "robot", inwav, outwav}, 2,
                "--voice: unknown value \"robot\"; valid: \"Classic\", \"Exact\", \"Natural\""},
        BadCase{"BlendAboveOne", {"--blend", "1.5", inwav, outwav}, 2, "--blend: 1.5 is out of range, expected 0 to 1"},
        BadCase{"DetuneBelowMinusOne", {"--detune", "-2", inwav, outwav}, 2, "--detune: -2 is out of range, expected -1 to 1"},
        BadCase{"BlendNotANumber", {"--blend", "half", inwav, outwav}, 2, "--blend: \"half\" is not a number"},
        BadCase{"BlendNotFinite", {"--blend", "nan", inwav, outwav}, 2, "--blend: \"nan\" is not a number"},
        BadCase{"BlockZero", {"--block", "0", inwav, outwav}, 2, "--block: 0 is out of range"},
        BadCase{"BlockFraction", {"--block", "2.5", inwav, outwav}, 2, "--block: 2.5 is out of range"},
        BadCase{"BitsTwenty", {"--bits", "20", inwav, outwav}, 2, "--bits: 20 is not one of 16, 24, 32"},
        BadCase{"OutputIsInput", {inwav, inwav}, 1, "in.wav is the input file"},
        BadCase{"OutputIsInputWithDot", {inwav, "{dir}/./in.wav"}, 1, "is the input file"},
        BadCase{"OutputIsInputThroughParent", {inwav, "{dir}/sub/../in.wav"}, 1, "is the input file"},
        BadCase{"OutputIsInputThroughLink", {inwav, "{dir}/link.wav"}, 1, "is the input file"},
        BadCase{"PlotIsInput", {"--plot", inwav, inwav, outwav}, 1, "is the input file"},
        BadCase{"PlotIsOutput", {"--plot", outwav, inwav, outwav}, 1, "the plot and the output are the same file"},
        BadCase{"OutputFolderMissing", {inwav, "{dir}/nowhere/out.wav"}, 1, "no such folder: "},
        BadCase{"OutputFolderIsAFile", {inwav, "{dir}/plain/out.wav"}, 1, "no such folder: "},
        BadCase{"OutputIsAFolder", {inwav, "{dir}/sub"}, 1, "sub is a folder; give a file name"},
        BadCase{"UnknownOutputType", {inwav, "{dir}/out.mp3"}, 1, "out.mp3: unknown file type"},
        BadCase{"FlacCannotStore32Bits", {"--bits", "32", inwav, "{dir}/out.flac"}, 1,
                "cannot store 32-bit samples; use --bits 16|24"},
        BadCase{"MissingMidi", {"--midi", "{dir}/none.mid", inwav, outwav}, 1, "no such MIDI file: "},
        BadCase{"MidiNotMidi", {"--midi", "{dir}/notaudio.wav", inwav, outwav}, 1, "not a standard MIDI file"},
        BadCase{"MissingStateFile", {"--state-file", "{dir}/none.txt", inwav, outwav}, 2, "cannot read the state file"},
        BadCase{"UnknownOption", {"--frobnicate", inwav, outwav}, 2, "unknown option --frobnicate"},
        BadCase{"MissingOutput", {inwav}, 2, "missing OUTPUT"},
        BadCase{"MissingValue", {inwav, outwav, "--pitch"}, 2, "--pitch needs a value"},
        BadCase{"TooManyFiles", {inwav, outwav, "{dir}/more.wav"}, 2, "too many arguments"}),
    [](const auto &info) { return std::string(info.param.name); });

// Permissions stop everyone but root.
TEST_F(Refusals, UnreadableInputAndReadOnlyFolder)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "root reads and writes everything";
    ASSERT_EQ(chmod(file("in.wav").getFullPathName().toRawUTF8(), 0), 0);
    expectRefused({inwav, outwav}, 1, "in.wav: permission denied");
    ASSERT_EQ(chmod(file("in.wav").getFullPathName().toRawUTF8(), 0644), 0);

    ASSERT_EQ(chmod(file("sub").getFullPathName().toRawUTF8(), 0555), 0);
    expectRefused({inwav, "{dir}/sub/out.wav"}, 1, "cannot write in ");
    ASSERT_EQ(chmod(file("sub").getFullPathName().toRawUTF8(), 0755), 0);
}
