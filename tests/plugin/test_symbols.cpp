// SPDX-License-Identifier: AGPL-3.0-or-later
// The bundles' libraries export their entry points and nothing of their
// insides, which in a host could clash with another plug-in's code.
#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

struct Bundle {
    const char *format;
    const char *path;
    std::vector<std::string> entrypoints;
};

void PrintTo(const Bundle &b, std::ostream *os) { *os << b.format; }

class Exports : public ::testing::TestWithParam<Bundle> {};

}  // namespace

TEST_P(Exports, AreTheEntryPointsAlone)
{
    const juce::Array<juce::File> libraries =
        juce::File(GetParam().path).findChildFiles(juce::File::findFiles, true, "*.so");
    ASSERT_EQ(libraries.size(), 1) << GetParam().path;

    juce::ChildProcess nm;
    ASSERT_TRUE(nm.start(juce::StringArray{"nm", "-D", "--defined-only", "--format=posix",
                                           libraries[0].getFullPathName()}));
    const juce::StringArray lines = juce::StringArray::fromLines(nm.readAllProcessOutput().trim());
    ASSERT_TRUE(nm.waitForProcessToFinish(30000));
    ASSERT_EQ(nm.getExitCode(), 0u);

    std::vector<std::string> names;
    for (const juce::String &line : lines)
        names.push_back(line.upToFirstOccurrenceOf(" ", false, false).toStdString());
    std::vector<std::string> expected = GetParam().entrypoints;
    std::sort(names.begin(), names.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Bundles, Exports,
    ::testing::Values(Bundle{"VST3", MIROVANE_VST3_BUNDLE, {"GetPluginFactory", "ModuleEntry", "ModuleExit"}},
                      // lv2_descriptor is also what the framework's manifest generator looks up
                      Bundle{"LV2", MIROVANE_LV2_BUNDLE, {"lv2_descriptor", "lv2ui_descriptor"}}),
    [](const auto &info) { return std::string(info.param.format); });
