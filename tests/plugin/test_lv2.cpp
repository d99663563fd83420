// SPDX-License-Identifier: AGPL-3.0-or-later
// The built LV2 bundle driven as an LV2 host drives it: control ports for
// the settings, state through the state interface.
#include "PluginProcessor.h"
#include "lv2rig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace {

using lv2rig::Instance;
using lv2rig::Saved;

constexpr double rate = 44100.0;
constexpr int block = 256;
enum { blend = 0, detune, pitch, key, transient, monostereo, detect, function, voice };
constexpr uint32_t latencysetting = 20;
constexpr uint32_t rangesetting = param_range;

class Lv2 : public ::testing::Test {
protected:
    void SetUp() override
    {
        desc = lv2rig::descriptor();
        ASSERT_NE(desc, nullptr) << dlerror();
        EXPECT_STREQ(desc->URI, "https://www.brenmoor.com/plugins/mirovane");
    }

    const LV2_Descriptor *desc = nullptr;
};

double voicepitch(const testsignals::signal &y, double from, double lo, double hi)
{
    return testsignals::peakfrequency(y, int(from * rate), int(0.5 * rate), rate, lo, hi);
}

}  // namespace

TEST_F(Lv2, ControlPortsSetAndAutomateTheSettings)
{
    Instance plugin(*desc);
    ASSERT_NE(plugin.handle, nullptr);
    plugin.controls[pitch] = 18.0f;  // "+12"
    plugin.controls[blend] = 1.0f;
    const auto x = testsignals::harmonictone(220.0, rate, int(2 * rate), 0.5);
    auto y = plugin.run(testsignals::signal(x.begin(), x.begin() + long(rate)));
    EXPECT_NEAR(testsignals::cents(voicepitch(y, 0.3, 300.0, 600.0), 440.0), 0.0, 12.0);
    // Moved mid-stream, as automation moves a port.
    plugin.controls[pitch] = 13.0f;  // "+7"
    y = plugin.run(testsignals::signal(x.begin() + long(rate), x.end()));
    EXPECT_NEAR(testsignals::cents(voicepitch(y, 0.3, 250.0, 450.0), 330.0), 0.0, 12.0);
}

// As lilv's hosts do: a saved state is the plug-in's state and the port
// values beside it; a restore gives the plug-in the state, then sets the
// ports to those values.
TEST_F(Lv2, StateRestoresTheSameSettings)
{
    Saved saved;
    std::array<float, lv2rig::settingcount> ports{};
    {
        Instance plugin(*desc);
        ASSERT_NE(plugin.handle, nullptr);
        plugin.controls[pitch] = 18.0f;
        plugin.controls[blend] = 1.0f;
        plugin.controls[voice] = 2.0f;  // "Natural"
        plugin.run(testsignals::silence(block));
        ASSERT_NE(plugin.state(), nullptr);
        saved = plugin.save();
        ports = plugin.controls;
    }
    ASSERT_FALSE(saved.properties.empty());

    Instance plugin(*desc);
    ASSERT_NE(plugin.handle, nullptr);
    plugin.controls[pitch] = 13.0f;  // "+7", held before the restore
    plugin.run(testsignals::silence(block));
    plugin.restore(saved);
    plugin.controls = ports;
    const auto x = testsignals::harmonictone(220.0, rate, int(rate), 0.5);
    auto y = plugin.run(x);
    EXPECT_NEAR(testsignals::cents(voicepitch(y, 0.4, 300.0, 600.0), 440.0), 0.0, 3.0);
    Saved again = plugin.save();
    ASSERT_EQ(again.properties.size(), saved.properties.size());
    for (const auto &[key, property] : saved.properties)
        EXPECT_EQ(again.properties[key].value, property.value);

    // The host moves a port back to the value it held before the restore,
    // before any block: the plug-in hears it.
    plugin.restore(saved);
    plugin.controls = ports;
    plugin.controls[pitch] = 13.0f;
    y = plugin.run(x);
    EXPECT_NEAR(testsignals::cents(voicepitch(y, 0.4, 250.0, 450.0), 330.0), 0.0, 12.0);
}

// A port moved while the plug-in is deactivated is in the state saved then.
TEST_F(Lv2, PortMovedWhileDeactivatedIsSaved)
{
    Instance plugin(*desc);
    ASSERT_NE(plugin.handle, nullptr);
    plugin.controls[pitch] = 10.0f;  // "+4"
    plugin.run(testsignals::silence(block));
    plugin.deactivate();
    plugin.controls[pitch] = 15.0f;  // "+9"
    const std::string text = Instance::statetext(plugin.save());
    EXPECT_EQ(text.rfind("0.500,0.500,0.500,", 0), 0u) << text;  // Pitch "+9"
}

// Latency Aligned: the latency port reads the dry signal's wait in the very
// run() that follows the change, as an offline host reads it once.
TEST_F(Lv2, LatencyPortReportsTheAlignedWait)
{
    Instance plugin(*desc);
    ASSERT_NE(plugin.handle, nullptr);
    plugin.controls[blend] = 0.0f;
    plugin.controls[voice] = 2.0f;  // "Natural"
    plugin.run(testsignals::silence(block));
    EXPECT_EQ(plugin.latency, 0.0f);

    plugin.controls[latencysetting] = 1.0f;
    plugin.run(testsignals::silence(block));
    const auto wait = static_cast<size_t>(plugin.latency);
    EXPECT_GT(wait, size_t(0.02 * rate));
    const auto x = testsignals::noise(32 * block);
    const auto y = plugin.run(x);
    for (size_t i = 0; i < x.size(); ++i)
        ASSERT_EQ(y[i], i < wait ? 0.0 : double(float(x[i - wait]))) << i;

    // Another voice kind moves it in its first run() too, and so does the
    // Range, to the engine's own figure.
    plugin.controls[voice] = 1.0f;  // "Exact"
    plugin.run(testsignals::silence(block));
    EXPECT_GT(plugin.latency, 0.0f);
    EXPECT_LT(plugin.latency, float(wait));
    for (int range : {prange_high, prange_mid, prange_full})
        for (int kind : {pfxvoice_natural, pfxvoice_exact}) {
            plugin.controls[rangesetting] = float(range);
            plugin.controls[voice] = float(kind);
            plugin.run(testsignals::silence(block));
            EXPECT_EQ(plugin.latency, float(ppitchfx::latency(kind, rate, range))) << kind << " " << range;
        }
}

// Every port has a symbol of its own; the Latency menu's is not the latency
// output's.
TEST(Lv2Data, PortSymbolsAreUnique)
{
    const std::string dsp = lv2rig::bundlefile("dsp.ttl");
    const std::regex symbol(R"re(lv2:symbol "([^"]+)")re");
    std::multiset<std::string> symbols;
    for (std::sregex_iterator m(dsp.begin(), dsp.end(), symbol), end; m != end; ++m)
        symbols.insert((*m)[1]);
    EXPECT_GT(symbols.size(), size_t(lv2rig::settingcount));
    for (const auto &s : symbols)
        EXPECT_EQ(symbols.count(s), 1u) << s;
    const auto settings = lv2rig::settingsymbols();
    EXPECT_EQ(settings[latencysetting], "latency_setting");
    EXPECT_EQ(settings[pitch], "pitch");
}

// A host keeps the user from resizing the window exactly while the editor
// has a fixed size: the bundle's UI data follows the editor either way.
TEST(Lv2Ui, NoUserResizeExactlyWhileTheEditorIsFixed)
{
    QuendaAudioProcessor processor;
    const std::unique_ptr<juce::AudioProcessorEditor> editor(processor.createEditor());
    ASSERT_NE(editor, nullptr);
    const auto ui = juce::File(MIROVANE_LV2_BUNDLE).getChildFile("ui.ttl").loadFileAsString();
    const auto features = ui.fromFirstOccurrenceOf("lv2:optionalFeature", false, false).upToFirstOccurrenceOf(";", false, false);
    const bool fixed = !editor->isResizable();
    EXPECT_EQ(features.contains("ui:noUserResize"), fixed) << ui;
    EXPECT_EQ(features.contains("ui:resize"), !fixed) << ui;
    // Anywhere else it would be a feature listed as extension data.
    EXPECT_EQ(ui.contains("noUserResize"), fixed) << ui;
}

// Each factory preset the bundle's data describes, applied the two ways
// hosts apply presets: the state (the program) and then its ports' values,
// as lilv's hosts do, or the port values alone, as Audacity does. It lists
// the ports of the settings a preset sets and no others: either way the
// plug-in then holds the preset over the Latency and Tuner Display it had,
// and its saved state is what the program gives an instance holding those.
TEST_F(Lv2, BundlePresetsApplyTheFactoryPresets)
{
    const auto symbols = lv2rig::settingsymbols();
    const auto presets = lv2rig::presets();
    ASSERT_EQ(int(presets.size()), presetcount);
    for (const auto &preset : presets) {
        SCOPED_TRACE(preset.label);
        ASSERT_GE(preset.program, 0);
        ASSERT_LT(preset.program, presetcount);
        EXPECT_EQ(preset.label, factorypresets[preset.program].name);
        for (uint32_t s = 0; s < lv2rig::settingcount; ++s)
            EXPECT_EQ(preset.portvalues.count(symbols[s]), presetsets(int(s)) ? 1u : 0u) << symbols[s];
        for (const char *hosts : {"enabled", "freeWheeling"})
            EXPECT_EQ(preset.portvalues.count(hosts), 0u) << hosts;

        QuendaAudioProcessor expected;
        expected.getParameters()[int(latencysetting)]->setValueNotifyingHost(1.0f);
        expected.getParameters()[detect]->setValueNotifyingHost(1.0f);
        expected.setCurrentProgram(preset.program);
        juce::MemoryBlock expectedstate;
        expected.getStateInformation(expectedstate);

        for (const bool withstate : {true, false}) {
            SCOPED_TRACE(withstate ? "state, then ports" : "ports alone");
            // Ports the host moved before, Latency and the Tuner Display among them.
            Instance plugin(*desc);
            ASSERT_NE(plugin.handle, nullptr);
            plugin.controls[blend] = 0.2f;
            plugin.controls[pitch] = 30.0f;
            plugin.controls[voice] = 1.0f;
            plugin.controls[latencysetting] = 1.0f;
            plugin.controls[detect] = 1.0f;
            plugin.run(testsignals::silence(block));
            if (withstate) {
                Saved loaded = plugin.fromprogram(preset.program);
                plugin.restore(loaded);
            }
            for (uint32_t s = 0; s < lv2rig::settingcount; ++s)
                if (const auto value = preset.portvalues.find(symbols[s]); value != preset.portvalues.end())
                    plugin.controls[s] = value->second;
            plugin.run(testsignals::silence(block));
            EXPECT_EQ(Instance::statetext(plugin.save()), static_cast<const char *>(expectedstate.getData()));
            // Still Aligned: the preset's voice's delay.
            EXPECT_EQ(plugin.latency, float(expected.getLatencySamples()));
            EXPECT_GT(plugin.latency, 0.0f);
        }
    }
}
