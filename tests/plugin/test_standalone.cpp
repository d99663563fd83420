// SPDX-License-Identifier: AGPL-3.0-or-later
// The Standalone app without a display: one line saying so and an exit,
// instead of a silent wait for a window that never opens.
#include "childprocess.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <string>
#include <vector>

namespace {

// One case: extra arguments for the app, the environment entry it runs with, and the text its
// error output must contain.
struct NoDisplay {
    const char *name;
    std::vector<std::string> args;
    const char *display;  // the DISPLAY variable's setting
    const char *message;
};

// Lets GoogleTest print a case by its name instead of its raw bytes.
void PrintTo(const NoDisplay &c, std::ostream *os) { *os << c.name; }

class Standalone : public ::testing::TestWithParam<NoDisplay> {};

}  // namespace

TEST_P(Standalone, WithoutADisplaySaysSoAndEnds)
{
    const juce::TemporaryFile errors(".txt");
    childprocess::Setup setup;
    setup.args = {MIROVANE_STANDALONE_APP};
    setup.args.insert(setup.args.end(), GetParam().args.begin(), GetParam().args.end());
    // The case's DISPLAY setting is the one entry listed here; "DISPLAY=" gives the variable an
    // empty value.
    setup.environment = {GetParam().display};
    setup.errors = errors.getFile().getFullPathName().toStdString();
    childprocess::Child app(setup);
    ASSERT_TRUE(app.started());
    ASSERT_TRUE(app.wait(std::chrono::seconds(10))) << "still running";
    // status128 counts a signal as 128 plus its number, so a run killed by signal 9 reads 137;
    // only a plain nonzero exit lies between 0 and 128.
    EXPECT_GT(app.status128(), 0);
    EXPECT_LT(app.status128(), 128) << "it ended by a signal";
    const std::string text = errors.getFile().loadFileAsString().toStdString();
    // rfind from position 0 finds the prefix only at the very start.
    EXPECT_EQ(text.rfind("Mirovane: the Standalone app needs a display, and ", 0), 0u) << text;
    EXPECT_NE(text.find(GetParam().message), std::string::npos) << text;
}

// The UnsetWithHelp case shows that --help still meets the display check first.
INSTANTIATE_TEST_SUITE_P(
    App, Standalone,
    ::testing::Values(NoDisplay{"Unset", {}, "DISPLAY=", "DISPLAY is not set"},
                      NoDisplay{"UnsetWithHelp", {"--help"}, "DISPLAY=", "DISPLAY is not set"},
                      NoDisplay{"Unreachable", {}, "DISPLAY=:4711", "cannot open the display :4711"}),
    [](const auto &info) { return std::string(info.param.name); });
