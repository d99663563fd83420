// SPDX-License-Identifier: AGPL-3.0-or-later
// The framework's message machinery must exist for components, images and
// the VST3 host to work inside the tests.
#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

int main(int argc, char **argv)
{
    testing::InitGoogleTest(&argc, argv);
    juce::ScopedJuceInitialiser_GUI framework;
    return RUN_ALL_TESTS();
}
