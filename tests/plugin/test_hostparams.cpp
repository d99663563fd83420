// SPDX-License-Identifier: AGPL-3.0-or-later
// The settings as a host sees them: automatable parameters that are the
// data model's own values, without echoes.
#include "PluginEditor.h"
#include "pguitools.h"
#include "testsignals.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// What a host hears from the plug-in, in order.
struct HostEar : juce::AudioProcessorListener {
    // Each change is logged with its parameter index and its value to three decimals, as in
    // "change 0 0.700".
    void audioProcessorParameterChanged(juce::AudioProcessor *, int index, float value) override
    {
        heard.push_back("change " + std::to_string(index) + " " + juce::String(value, 3).toStdString());
    }
    void audioProcessorParameterChangeGestureBegin(juce::AudioProcessor *, int index) override
    {
        heard.push_back("begin " + std::to_string(index));
    }
    void audioProcessorParameterChangeGestureEnd(juce::AudioProcessor *, int index) override
    {
        heard.push_back("end " + std::to_string(index));
    }
    // Only program changes and parameter-info changes are recorded; other change details are
    // ignored.
    void audioProcessorChanged(juce::AudioProcessor *, const ChangeDetails &details) override
    {
        if (details.programChanged)
            heard.push_back("program changed");
        if (details.parameterInfoChanged)
            heard.push_back("values changed");
    }
    std::vector<std::string> heard;
};

// Tags index getParameters() directly; the first test checks that there are exactly hostparamcount
// of them.
juce::AudioProcessorParameter &hostparam(QuendaAudioProcessor &proc, int tag)
{
    return *proc.getParameters()[tag];
}

// Runs x through both channels in blocks; returns the left output.
testsignals::signal run(QuendaAudioProcessor &proc, const testsignals::signal &x, int block = 256)
{
    // Both channels get the same input, and the last block holds the remainder: 44100 samples in
    // blocks of 256 end with a block of 68.
    testsignals::signal out;
    juce::MidiBuffer midi;
    for (size_t at = 0; at < x.size(); at += size_t(block)) {
        const int n = int(std::min<size_t>(size_t(block), x.size() - at));
        juce::AudioBuffer<float> buffer(2, n);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < n; ++i)
                buffer.setSample(c, i, float(x[at + size_t(i)]));
        proc.processBlock(buffer, midi);
        for (int i = 0; i < n; ++i)
            out.push_back(buffer.getSample(0, i));
    }
    return out;
}

}  // namespace

TEST(HostParams, NamesIdsAndTextsAreTheSettings)
{
    QuendaAudioProcessor proc;
    const auto &params = proc.getParameters();
    ASSERT_EQ(params.size(), hostparamcount);
    const char *ids[] = {"blend",     "detune",    "pitch",     "key",    "transient", "monostereo", "detect",
                         "function",  "voice",     "interval2", "interval3", "interval4", "level1", "level2",
                         "level3",    "level4",    "pan1",      "pan2",   "pan3",      "pan4",       "latency",
                         "formant1",  "formant2",  "formant3",  "formant4",  "voicing",  "humanize",  "range"};
    // For each tag, the name, the normalized value and the automatable flag come from the model's
    // parameter; a menu parameter also needs one step per item, with step k's text equal to item
    // k's.
    for (int tag = 0; tag < hostparamcount; ++tag) {
        auto *p = dynamic_cast<juce::RangedAudioParameter *>(params[tag]);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->getName(64), juce::String(proc.proj.param(tag).name.text()));
        EXPECT_EQ(p->getParameterID(), ids[tag]);
        EXPECT_FLOAT_EQ(p->getValue(), float(proc.proj.param(tag).getnorm())) << ids[tag];
        EXPECT_TRUE(p->isAutomatable());
        const pparam &m = proc.proj.param(tag);
        if (m.kind == pcon_menu) {
            const pmenu &menu = proc.proj.menus[m.menu];
            ASSERT_EQ(p->getNumSteps(), int(menu.count));
            for (size_t k = 0; k < menu.count; ++k)
                EXPECT_EQ(p->getText(p->convertTo0to1(float(k)), 64), juce::String(menu[k].text.text()));
        }
    }
    auto &blend = hostparam(proc, param_blend), &detune = hostparam(proc, param_detune);
    // Blend 0.25 reads "25"; Detune maps 0 to 1 onto −1 to +1 semitones, so 0.75 reads "+0.50" and
    // "-1" parses back to 0.
    EXPECT_EQ(blend.getText(0.25f, 16), "25");
    EXPECT_EQ(blend.getLabel(), "% wet");
    EXPECT_EQ(detune.getText(0.75f, 16), "+0.50");
    EXPECT_EQ(detune.getText(0.5f, 16), "0.00");
    EXPECT_EQ(detune.getLabel(), "semitones");
    EXPECT_FLOAT_EQ(detune.getValueForText("-1"), 0.0f);

    // Levels in dB to a tenth, from silence; pans by side and percent.
    auto &level = hostparam(proc, param_level2), &pan = hostparam(proc, param_pan3);
    // Level 0.82 reads −12.0 dB, 0.94 reads 0 dB and 1 reads +6 dB, while 0 is silence, "-inf dB".
    EXPECT_EQ(level.getText(0.82f, 16), "-12.0 dB");
    EXPECT_EQ(level.getText(0.94f, 16), "0.0 dB");
    EXPECT_EQ(level.getText(1.0f, 16), "6.0 dB");
    EXPECT_EQ(level.getText(0.0f, 16), "-inf dB");
    EXPECT_NEAR(level.getValueForText("-12.0 dB"), 0.82f, 1e-6);
    // Pan 0.5 is centre, 0.25 halfway left and 1 fully right, and each text parses back to the
    // same value.
    EXPECT_EQ(pan.getText(0.5f, 16), "C");
    EXPECT_EQ(pan.getText(0.25f, 16), "L50");
    EXPECT_EQ(pan.getText(1.0f, 16), "R100");
    EXPECT_FLOAT_EQ(pan.getValueForText("L50"), 0.25f);
    EXPECT_FLOAT_EQ(pan.getValueForText("R100"), 1.0f);
    EXPECT_FLOAT_EQ(pan.getValueForText("C"), 0.5f);

    // Formants in semitones to a tenth, both ways.
    auto &formant = hostparam(proc, param_formant3);
    EXPECT_EQ(formant.getLabel(), "st");
    // The text is value × 24 − 12 semitones: 0.625 gives +3.0 and 8/24 gives −4.0, and each text
    // parses back within 1e-6.
    const struct {
        float value;
        const char *text;
    } formants[] = {
        {0.625f, "+3.0 st"}, {0.5f, "0.0 st"}, {8.0f / 24.0f, "-4.0 st"}, {0.0f, "-12.0 st"},
        {1.0f, "+12.0 st"},  {13.1f / 24.0f, "+1.1 st"}, {11.9f / 24.0f, "-0.1 st"},
    };
    for (const auto &f : formants) {
        EXPECT_EQ(formant.getText(f.value, 16), f.text);
        EXPECT_NEAR(formant.getValueForText(f.text), f.value, 1e-6) << f.text;
    }
    // 0.501 × 24 − 12 ≈ +0.02, which rounds to a tenth as "0.0 st"; "-20 st" lies outside ±12 and
    // parses to 0.
    EXPECT_EQ(formant.getText(0.5f + 0.001f, 16), "0.0 st");  // a saved state's step, between tenths
    EXPECT_FLOAT_EQ(formant.getValueForText("-20 st"), 0.0f);
}

TEST(HostParams, AutomationMovesTheVoiceAndTheSavedState)
{
    QuendaAudioProcessor proc;
    proc.prepareToPlay(44100.0, 256);
    HostEar ear;
    proc.addListener(&ear);
    // As a host applies automation: the values, then the block.
    hostparam(proc, param_pitch).setValue(18.0f / 30.0f);  // "+12"
    hostparam(proc, param_blend).setValue(1.0f);
    const auto x = testsignals::harmonictone(220.0, 44100.0, 44100, 0.5);
    const auto out = run(proc, x);
    // After the run the model holds pitch step 18 and the first engine shifts by 12 semitones; the
    // tolerance here is 12 cents.
    EXPECT_EQ(proc.proj.param(param_pitch).getivalue(), 18);
    EXPECT_EQ(proc.proj.engines[0].rule().semitones, 12);
    EXPECT_NEAR(testsignals::cents(testsignals::peakfrequency(out.data() + 11025, 22050, 44100.0, 300.0, 600.0), 440.0),
                0.0, 12.0);

    juce::MemoryBlock saved;
    proc.getStateInformation(saved);
    EXPECT_STREQ(static_cast<const char *>(saved.getData()), "1.000,0.500,0.600,0.000,1.000,0.000,0.000,0.000");
    // The plug-in took the host's values; it told the host nothing back.
    EXPECT_TRUE(ear.heard.empty());
    proc.removeListener(&ear);
}

TEST(HostParams, RestoreMovesTheHostValuesWithoutAGesture)
{
    QuendaAudioProcessor proc;
    proc.prepareToPlay(44100.0, 256);
    HostEar ear;
    proc.addListener(&ear);
    const char *state = "0.250,0.750,0.933,0.455,0.000,1.000,1.000,0.500,1.000";
    // The nine-field restore produces a single "values changed" notice, with no per-parameter
    // change and no gesture.
    proc.setStateInformation(state, int(std::strlen(state)));
    EXPECT_EQ(ear.heard, std::vector<std::string>{"values changed"});
    EXPECT_FLOAT_EQ(hostparam(proc, param_blend).getValue(), 0.25f);
    EXPECT_FLOAT_EQ(hostparam(proc, param_detune).getValue(), 0.75f);
    // The Pitch field 0.933 is step 28 of 30 and reads "-10"; the other menus read back as their
    // items.
    EXPECT_EQ(hostparam(proc, param_pitch).getCurrentValueAsText(), "-10");
    EXPECT_EQ(hostparam(proc, param_key).getCurrentValueAsText(), "F  / Dm");
    EXPECT_EQ(hostparam(proc, param_function).getCurrentValueAsText(), "Keyboard-Modu Mode");
    EXPECT_EQ(hostparam(proc, param_voice).getCurrentValueAsText(), "Natural");

    // The next block takes nothing back from the host: the restore stands.
    run(proc, testsignals::silence(512));
    juce::MemoryBlock saved;
    proc.getStateInformation(saved);
    EXPECT_STREQ(static_cast<const char *>(saved.getData()), state);

    // The further voices' settings come through the same way.
    const char *voices = "0.500,0.500,0.033,0.000,1.000,0.000,0.000,0.000,0.500,0.452,0.000,0.774,"
                         "0.940,0.820,0.940,0.940,0.500,0.000,0.500,1.000";
    // A twenty-field state carries the further voices' intervals, levels and pans, which read back
    // as the texts below.
    proc.setStateInformation(voices, int(std::strlen(voices)));
    EXPECT_EQ(hostparam(proc, param_interval2).getCurrentValueAsText(), "+7");
    EXPECT_EQ(hostparam(proc, param_interval4).getCurrentValueAsText(), "-5");
    EXPECT_EQ(hostparam(proc, param_level2).getCurrentValueAsText(), "-12.0 dB");
    EXPECT_EQ(hostparam(proc, param_pan2).getCurrentValueAsText(), "L100");
    run(proc, testsignals::silence(512));
    proc.getStateInformation(saved);
    // Both strings use five-character fields, so strlen(state) + 1 = 54 skips nine fields and
    // their commas; the rest of the save must equal voices.
    EXPECT_STREQ(static_cast<const char *>(saved.getData()) + std::strlen(state) + 1, voices);
    proc.removeListener(&ear);
}

// A program change tells the host each value it moves (no gesture: it is
// not an edit of one setting), then the program.
TEST(HostParams, ProgramTellsTheHostTheValuesItMoves)
{
    QuendaAudioProcessor proc;
    proc.prepareToPlay(44100.0, 256);
    HostEar ear;
    proc.addListener(&ear);
    // The preset is found by name; if none matches, choir ends at presetcount.
    int choir = 0;
    while (choir < presetcount && proc.getProgramName(choir) != "Keyboard Choir")
        ++choir;
    proc.setCurrentProgram(choir);
    // Only the parameters the program moves are reported, in index order, each as a plain change
    // without begin or end, and "program changed" comes last; indices 1 and 3 to 6 do not appear.
    const std::vector<std::string> told = {
        "change 0 0.700", "change 2 0.200", "change 7 1.000", "change 8 1.000", "change 9 0.226", "change 10 0.226",
        "change 11 0.226", "change 12 0.910", "change 13 0.910", "change 14 0.910", "change 15 0.910",
        "change 16 0.350", "change 17 0.650", "change 18 0.150", "change 19 0.850", "program changed"};
    EXPECT_EQ(ear.heard, told);
    EXPECT_EQ(hostparam(proc, param_blend).getCurrentValueAsText(), "70");
    EXPECT_EQ(hostparam(proc, param_function).getCurrentValueAsText(), "Keyboard-Force Mode");
    EXPECT_EQ(hostparam(proc, param_interval3).getCurrentValueAsText(), "0");
    EXPECT_EQ(hostparam(proc, param_level4).getCurrentValueAsText(), "-3.0 dB");
    EXPECT_EQ(hostparam(proc, param_pan3).getCurrentValueAsText(), "L70");

    // The same program again moves nothing; the blocks echo nothing back.
    ear.heard.clear();
    proc.setCurrentProgram(choir);
    run(proc, testsignals::silence(512));
    EXPECT_EQ(ear.heard, std::vector<std::string>{"program changed"});
    proc.removeListener(&ear);
}

TEST(HostParams, EditorEditsReachTheHostAsGestures)
{
    QuendaAudioProcessor proc;
    // openaddress is replaced by a lambda that does nothing.
    proc.controller.openaddress = [](const char *) {};
    std::unique_ptr<juce::AudioProcessorEditor> editor(proc.createEditor());
    HostEar ear;
    proc.addListener(&ear);

    // A knob drag: one gesture around all its changes.
    auto *knob = dynamic_cast<pkKnob *>(proc.controller.control(param_blend));
    ASSERT_NE(knob, nullptr);
    // onDragStart and onDragEnd bracket two value changes, which arrive as one begin, two changes
    // and one end for index 0.
    knob->slider.onDragStart();
    knob->slider.setValue(0.6, juce::sendNotificationSync);
    knob->slider.setValue(0.7, juce::sendNotificationSync);
    knob->slider.onDragEnd();
    // A menu choice: one change in a gesture of its own.
    auto *menu = dynamic_cast<pkMenu *>(proc.controller.control(param_voice));
    ASSERT_NE(menu, nullptr);
    // Menu item 1 arrives as the normalized value 0.500 inside its own begin and end, and sets the
    // voice to pfxvoice_exact.
    menu->combo.setSelectedItemIndex(1, juce::sendNotificationSync);
    const std::vector<std::string> expected = {"begin 0", "change 0 0.600", "change 0 0.700", "end 0",
                                               "begin 8", "change 8 0.500", "end 8"};
    EXPECT_EQ(ear.heard, expected);
    EXPECT_EQ(proc.proj.param(param_voice).getivalue(), pfxvoice_exact);

    // What the editor set, the host's values carry, and no block sends it
    // back to the host or into the model again.
    ear.heard.clear();
    proc.prepareToPlay(44100.0, 256);
    // proj.changed is cleared before the block so that any write into the model during processing
    // would show, while the host value stays at the editor's 0.7.
    proc.proj.changed = false;
    run(proc, testsignals::silence(512));
    EXPECT_TRUE(ear.heard.empty());
    EXPECT_FALSE(proc.proj.changed.load());
    EXPECT_FLOAT_EQ(hostparam(proc, param_blend).getValue(), 0.7f);
    proc.removeListener(&ear);
}
