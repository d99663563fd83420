// SPDX-License-Identifier: AGPL-3.0-or-later
// Voices 2 to 4 through the built Mirovane.vst3, set as a host sets them:
// by host parameter, a block at a time.
#include "hostrig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

namespace {

using namespace hostrig;
using wave = testsignals::signal;  // ::signal is the C library's

constexpr double rate = 44100.0;

// Host parameters by name, set to a plain value: a menu's entry or a knob's
// position in its own units.
struct Settings {
    std::map<juce::String, float> values;  // normalised
    Settings &menu(const char *name, int entry, int entries)
    {
        values[name] = float(entry) / float(entries - 1);
        return *this;
    }
    Settings &knob(const char *name, float normalised)
    {
        values[name] = normalised;
        return *this;
    }
};

// The Pitch menu's entries for fixed intervals, and the Interval menus' (one
// further down, past "Off").
int pitchentry(int semitones) { return semitones >= 0 ? 6 + semitones : 18 - semitones; }
int intervalentry(int semitones) { return pitchentry(semitones) + 1; }
Settings &pitch(Settings &s, int semitones) { return s.menu("Pitch", pitchentry(semitones), 31); }
Settings &interval(Settings &s, int k, int semitones)
{
    return s.menu(("Interval " + std::to_string(k)).c_str(), intervalentry(semitones), 32);
}
float leveldb(double db) { return float((db + 94.0) / 100.0); }
float pan(double p) { return float((p + 1.0) / 2.0); }

std::unique_ptr<juce::AudioPluginInstance> configured(const Settings &s, int inputs, int outputs)
{
    auto plugin = load(rate, 512);
    if (plugin == nullptr)
        return nullptr;
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add(juce::AudioChannelSet::canonicalChannelSet(inputs));
    layout.outputBuses.add(juce::AudioChannelSet::canonicalChannelSet(outputs));
    EXPECT_TRUE(plugin->setBusesLayout(layout));
    for (auto *p : plugin->getParameters()) {
        const auto found = s.values.find(p->getName(64));
        if (found != s.values.end())
            p->setValue(found->second);
    }
    return plugin;
}

// Runs x into every input, returns every output.
std::vector<wave> render(juce::AudioPluginInstance &plugin, const wave &x, const juce::MidiBuffer &midi = {})
{
    plugin.prepareToPlay(rate, 512);
    const int ins = plugin.getTotalNumInputChannels(), outs = plugin.getTotalNumOutputChannels();
    std::vector<wave> out(static_cast<size_t>(outs));
    for (size_t at = 0; at < x.size(); at += 512) {
        const int n = int(std::min<size_t>(512, x.size() - at));
        juce::AudioBuffer<float> buffer(std::max(ins, outs), n);
        buffer.clear();
        for (int c = 0; c < ins; ++c)
            for (int i = 0; i < n; ++i)
                buffer.setSample(c, i, float(x[at + size_t(i)]));
        juce::MidiBuffer events;
        if (at == 0)
            events = midi;
        plugin.processBlock(buffer, events);
        for (int c = 0; c < outs; ++c)
            for (int i = 0; i < n; ++i)
                out[size_t(c)].push_back(buffer.getSample(c, i));
    }
    plugin.releaseResources();
    return out;
}

struct Partial {
    double freq;   // Hz
    double level;  // dB of the windowed transform's magnitude
};

// The strongest partial within a semitone of near, over the last second.
Partial partial(const wave &x, double near)
{
    const int n = int(rate), from = int(x.size()) - n;
    const double lo = near * std::pow(2.0, -1.0 / 12.0), hi = near * std::pow(2.0, 1.0 / 12.0);
    const double f = testsignals::peakfrequency(x, from, n, rate, lo, hi);
    wave w(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        w[size_t(i)] = x[size_t(from + i)] * (0.5 - 0.5 * std::cos(2.0 * testsignals::pi * (i + 0.5) / n));
    return {f, 20.0 * std::log10(testsignals::dtft(w, f, rate) + 1e-30)};
}

const wave sine = testsignals::tone(220.0, rate, int(2.0 * rate), 0.3);

}  // namespace

TEST(Harmony, ThreeVoicesSoundTheirIntervalsAtOneLevel)
{
    const struct {
        const char *voice;
        int entry;
        double cents;  // how close each partial lands
    } voices[] = {{"Exact", 1, 3.0}, {"Natural", 2, 3.0}, {"Classic", 0, 20.0}};
    for (const auto &v : voices) {
        SCOPED_TRACE(v.voice);
        Settings s;
        pitch(s, 4).menu("Voice", v.entry, 3).knob("Blend", 1.0f);
        interval(s, 2, 7);
        interval(s, 3, 12);
        auto plugin = configured(s, 1, 1);
        ASSERT_NE(plugin, nullptr);
        const wave out = render(*plugin, sine)[0];
        const Partial dry = partial(out, 220.0);
        const Partial p[] = {partial(out, 277.18), partial(out, 329.63), partial(out, 440.0)};
        const double want[] = {277.18, 329.63, 440.0};
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(testsignals::cents(p[k].freq, want[k]), 0.0, v.cents) << "voice " << k + 1;
            EXPECT_LT(dry.level, p[k].level - 30.0) << "voice " << k + 1;
            EXPECT_NEAR(p[k].level, p[0].level, 3.0) << "voice " << k + 1;
        }
    }
}

TEST(Harmony, LevelSetsAVoiceUnderTheOthers)
{
    Settings s;
    pitch(s, 4).menu("Voice", 1, 3).knob("Blend", 1.0f).knob("Level 2", leveldb(-12.0));
    interval(s, 2, 7);
    auto plugin = configured(s, 1, 1);
    ASSERT_NE(plugin, nullptr);
    const wave out = render(*plugin, sine)[0];
    EXPECT_NEAR(partial(out, 277.18).level - partial(out, 329.63).level, 12.0, 1.5);
}

TEST(Harmony, MonoSourcePlacesEachVoiceByItsPan)
{
    // A stereo bus in "Mono", and a mono input feeding a stereo output.
    for (int inputs : {2, 1}) {
        SCOPED_TRACE(inputs);
        Settings s;
        pitch(s, 4).menu("Voice", 1, 3).knob("Blend", 1.0f).knob("Pan 2", pan(-1.0)).knob("Pan 3", pan(1.0));
        interval(s, 2, 7);
        interval(s, 3, 12);
        auto plugin = configured(s, inputs, 2);
        ASSERT_NE(plugin, nullptr);
        const auto out = render(*plugin, sine);
        ASSERT_EQ(out.size(), 2u);
        const wave &left = out[0], &right = out[1];
        EXPECT_GT(partial(left, 329.63).level, partial(right, 329.63).level + 25.0);
        EXPECT_GT(partial(right, 440.0).level, partial(left, 440.0).level + 25.0);
        EXPECT_NEAR(partial(left, 277.18).level, partial(right, 277.18).level, 1.0);
    }
}

TEST(Harmony, KeyboardForceSingsTheHeldChord)
{
    for (int voice : {1, 2}) {
        SCOPED_TRACE(voice);
        Settings s;
        pitch(s, 0).menu("Voice", voice, 3).menu("Function Mode", 2, 3).knob("Blend", 1.0f);
        interval(s, 2, 0);
        interval(s, 3, 0);
        auto plugin = configured(s, 1, 1);
        ASSERT_NE(plugin, nullptr);
        juce::MidiBuffer chord;
        for (int note : {60, 64, 67})  // C4, E4, G4
            chord.addEvent(juce::MidiMessage::noteOn(1, note, 0.8f), 0);
        const wave out = render(*plugin, sine, chord)[0];
        for (double note : {261.63, 329.63, 392.0})
            EXPECT_NEAR(testsignals::cents(partial(out, note).freq, note), 0.0, 5.0) << note;
    }
}

// "As Held": each voice sings its held note itself, octave included, where
// "Pitch Class" puts each held class within reach of the sung note.
TEST(Harmony, KeyboardVoicingAsHeldKeepsTheHeldOctaves)
{
    Settings s;
    pitch(s, 0).menu("Voice", 1, 3).menu("Function Mode", 2, 3).menu("Keyboard Voicing", 1, 3).knob("Blend", 1.0f);
    interval(s, 2, 0);
    interval(s, 3, 0);
    auto plugin = configured(s, 1, 1);
    ASSERT_NE(plugin, nullptr);
    juce::MidiBuffer held;
    for (int note : {48, 64, 71})  // C3, E4 and B4 around the sung A3
        held.addEvent(juce::MidiMessage::noteOn(1, note, 0.8f), 0);
    const wave out = render(*plugin, sine, held)[0];
    const double loudest = partial(out, 329.63).level;
    for (double note : {130.81, 329.63, 493.88}) {
        const Partial p = partial(out, note);
        EXPECT_NEAR(testsignals::cents(p.freq, note), 0.0, 5.0) << note;
        EXPECT_NEAR(p.level, loudest, 6.0) << note;
    }
    // Not where their classes alone would put them.
    for (double note : {261.63, 246.94})
        EXPECT_LT(partial(out, note).level, loudest - 30.0) << note;
}

// "Chord Tones": each voice's interval counts tones of the held chord from
// the note sung.
TEST(Harmony, KeyboardVoicingChordTonesCountFromTheSungNote)
{
    Settings s;
    pitch(s, 1).menu("Voice", 1, 3).menu("Function Mode", 2, 3).menu("Keyboard Voicing", 2, 3).knob("Blend", 1.0f);
    interval(s, 2, 2);
    interval(s, 3, -1);
    auto plugin = configured(s, 1, 1);
    ASSERT_NE(plugin, nullptr);
    juce::MidiBuffer chord;
    for (int note : {36, 52, 67})  // C, E and G in any octave
        chord.addEvent(juce::MidiMessage::noteOn(1, note, 0.8f), 0);
    const wave out = render(*plugin, sine, chord)[0];
    // Over the sung A3: +1 is C4, +2 is E4, -1 is G3.
    const double loudest = partial(out, 261.63).level;
    for (double note : {261.63, 329.63, 196.0}) {
        const Partial p = partial(out, note);
        EXPECT_NEAR(testsignals::cents(p.freq, note), 0.0, 5.0) << note;
        EXPECT_NEAR(p.level, loudest, 6.0) << note;
    }
}

// In the voicings that sing the held notes, a voice with no note to sing
// fades out, and back in when one is held, without a click.
TEST(Harmony, KeyboardVoicingFallsSilentWithoutAHeldNote)
{
    // Exact and Natural: the classic voice's whole-sample stream can still
    // break off for a moment after its ratio falls.
    for (int voice : {1, 2})
    for (int voicing : {1, 2}) {
        SCOPED_TRACE(testing::Message() << "voice " << voice << ", voicing " << voicing);
        Settings s;
        pitch(s, 0).menu("Voice", voice, 3).menu("Function Mode", 2, 3).menu("Keyboard Voicing", voicing, 3).knob(
            "Blend", 1.0f);
        auto plugin = configured(s, 1, 1);
        ASSERT_NE(plugin, nullptr);
        plugin->prepareToPlay(rate, 512);
        const wave x = testsignals::tone(220.0, rate, int(3.0 * rate), 0.3);
        // A held note below the sung one, and a chord tone below it: the
        // voice's stream must slow down as it comes in.
        const int note = voicing == 1 ? 48 : 64;
        wave out;
        for (size_t at = 0; at + 512 <= x.size(); at += 512) {
            juce::AudioBuffer<float> buffer(1, 512);
            for (int i = 0; i < 512; ++i)
                buffer.setSample(0, i, float(x[at + size_t(i)]));
            juce::MidiBuffer midi;
            if (at / 512 == size_t(rate) / 512)
                midi.addEvent(juce::MidiMessage::noteOn(1, note, 0.8f), 0);
            if (at / 512 == size_t(2.0 * rate) / 512)
                midi.addEvent(juce::MidiMessage::noteOff(1, note), 0);
            plugin->processBlock(buffer, midi);
            for (int i = 0; i < 512; ++i)
                out.push_back(buffer.getSample(0, i));
        }
        plugin->releaseResources();
        auto loudness = [&](double from, double to) {
            return testsignals::rms(out.data() + int(from * rate), int((to - from) * rate));
        };
        EXPECT_LT(loudness(0.3, 0.95), 1e-4);
        EXPECT_GT(loudness(1.3, 1.9), 0.05);
        EXPECT_LT(loudness(2.3, 2.9), 1e-4);
        double step = 0.0;
        for (size_t i = 1; i < out.size(); ++i)
            step = std::max(step, std::fabs(out[i] - out[i - 1]));

        EXPECT_LT(step, 0.05);  // a tone of this level below 330 Hz moves by 0.015 at most
    }
}
