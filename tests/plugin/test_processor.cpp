// SPDX-License-Identifier: AGPL-3.0-or-later
#include "PluginProcessor.h"
#include "testsignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

using Layout = juce::AudioProcessor::BusesLayout;

// Builds a layout with exactly one input bus and one output bus, the only shape these tests offer
// the processor.
Layout layout(const juce::AudioChannelSet &in, const juce::AudioChannelSet &out)
{
    Layout l;
    l.inputBuses.add(in);
    l.outputBuses.add(out);
    return l;
}

// A processor in a given layout, fed blocks of a signal.
struct Rig {
    // A count of 1 gives mono on both sides and anything else stereo. The processor is prepared at
    // 44100 Hz with an announced block of 512, which the scratch-buffer test relies on.
    explicit Rig(int channels = 2)
    {
        const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
        EXPECT_TRUE(proc.setBusesLayout(layout(set, set)));
        proc.prepareToPlay(44100.0, 512);
    }

    // The length passed is strlen, so the terminating zero is not part of the state handed over.
    void state(const char *text) { proc.setStateInformation(text, static_cast<int>(std::strlen(text))); }

    // Runs left (and right) through the processor in blocks; returns channel ch.
    testsignals::signal run(const testsignals::signal &left, const testsignals::signal &right, int block = 256,
                            int ch = 0, juce::MidiBuffer *midi = nullptr)
    {
        // The channel count comes from the processor's own input bus, so in a mono rig the right
        // signal is never read.
        const int channels = proc.getTotalNumInputChannels();
        testsignals::signal out;
        juce::MidiBuffer empty;
        for (size_t at = 0; at < left.size(); at += block) {
            // The last block may be short. For example, 22050 samples in blocks of 256 give 86
            // full blocks and a final one of 34.
            const int n = static_cast<int>(std::min<size_t>(block, left.size() - at));
            juce::AudioBuffer<float> buffer(channels, n);
            for (int i = 0; i < n; ++i) {
                buffer.setSample(0, i, static_cast<float>(left[at + i]));
                if (channels > 1)
                    buffer.setSample(1, i, static_cast<float>(right[at + i]));
            }
            // MIDI goes only with the first block, and every later block gets the empty buffer.
            // processBlock works in place, so the output is read back from the same buffer.
            proc.processBlock(buffer, midi != nullptr && at == 0 ? *midi : empty);
            for (int i = 0; i < n; ++i)
                out.push_back(buffer.getSample(ch, i));
        }
        return out;
    }

    QuendaAudioProcessor proc;
};

// Rounds each sample through float, the precision the host buffers carry, so expected outputs can
// be compared with EXPECT_EQ.
testsignals::signal floats(const testsignals::signal &x)
{
    testsignals::signal y(x.size());
    for (size_t i = 0; i < x.size(); ++i)
        y[i] = static_cast<float>(x[i]);
    return y;
}

}  // namespace

// A fresh processor, never prepared, already reports 44100 Hz to itself and its engines, and sizes
// its scratch buffers to defaultblock.
TEST(Processor, AnswersTheHost)
{
    QuendaAudioProcessor p;
    EXPECT_EQ(p.getName(), "Mirovane");
    EXPECT_EQ(p.getTailLengthSeconds(), 0.0);
    EXPECT_TRUE(p.acceptsMidi());
    EXPECT_FALSE(p.producesMidi());
    EXPECT_FALSE(p.isMidiEffect());
    EXPECT_TRUE(p.hasEditor());
    EXPECT_EQ(p.getNumPrograms(), presetcount);
    EXPECT_EQ(p.getCurrentProgram(), 0);
    EXPECT_EQ(p.getProgramName(0), "Default");
    EXPECT_EQ(p.getProgramName(-1), "");
    EXPECT_EQ(p.getProgramName(presetcount), "");
    EXPECT_EQ(p.getLatencySamples(), 0);
    EXPECT_EQ(p.getParameters().size(), hostparamcount);  // one per setting but the editor size
    EXPECT_FALSE(p.supportsDoublePrecisionProcessing());
    EXPECT_EQ(p.getBus(true, 0)->getName(), "Input");
    EXPECT_EQ(p.getBus(false, 0)->getName(), "Output");
    EXPECT_EQ(p.samplerate, 44100.0);
    EXPECT_EQ(p.proj.engines[0].rate, 44100.0);
    EXPECT_EQ(p.bufsize, QuendaAudioProcessor::defaultblock);
}

// Same-width layouts and mono into stereo pass. Narrowing, a disabled input and surround are
// refused.
TEST(Processor, AcceptsMonoOrStereoAndMonoIntoStereo)
{
    using S = juce::AudioChannelSet;
    struct Row { S in, out; bool ok; };
    const Row rows[] = {
        {S::mono(), S::mono(), true},         {S::stereo(), S::stereo(), true},
        {S::mono(), S::stereo(), true},       {S::stereo(), S::mono(), false},
        {S::disabled(), S::stereo(), false},  {S::create5point1(), S::create5point1(), false},
        {S::disabled(), S::disabled(), false},
    };
    QuendaAudioProcessor p;
    for (const Row &r : rows)
        EXPECT_EQ(p.checkBusesLayoutSupported(layout(r.in, r.out)), r.ok)
            << r.in.getDescription() << " -> " << r.out.getDescription();
}

// The detector's last pitch survives a prepare at the same rate with another block size, which
// shows the engines were not rebuilt. A new rate rebuilds both engines, even though only one is in
// use.
TEST(Processor, PrepareReinitialisesOnlyOnANewRate)
{
    Rig rig;  // prepared at 44100: same rate as the constructor's, nothing happens
    rig.run(testsignals::tone(440.0, 44100.0, 8192), testsignals::tone(440.0, 44100.0, 8192));
    // pitchfreq is atomic, so it is read with load().
    const double detected = rig.proc.proj.engines[0].detector.pitchfreq.load();
    EXPECT_NEAR(detected, 440.0, 1.0);
    rig.proc.prepareToPlay(44100.0, 1024);
    EXPECT_EQ(rig.proc.proj.engines[0].detector.pitchfreq.load(), detected);

    rig.proc.prepareToPlay(48000.0, 512);  // both engines, though "Mono"
    EXPECT_EQ(rig.proc.proj.nengines, 1);
    for (const ppitchfx &e : rig.proc.proj.engines) {
        EXPECT_EQ(e.rate, 48000.0);
        EXPECT_EQ(e.slots[0].classic.config.grainlen, 288);
    }
    rig.run(testsignals::tone(440.0, 48000.0, 8192), testsignals::tone(440.0, 48000.0, 8192));
    const double again = rig.proc.proj.engines[0].detector.pitchfreq.load();
    rig.proc.prepareToPlay(48000.0, 128);
    EXPECT_EQ(rig.proc.proj.engines[0].detector.pitchfreq.load(), again);
}

// The announced 512 leaves bufsize at 1024. A larger announcement grows it and a smaller one never
// shrinks it.
TEST(Processor, ScratchBuffersAreSizedByPrepareAndLongerBlocksRunInPieces)
{
    // Sized for the announced block on the set-up thread, only ever larger.
    Rig rig;  // announced 512
    EXPECT_EQ(rig.proc.bufsize, 1024);
    rig.proc.prepareToPlay(44100.0, 2048);
    EXPECT_EQ(rig.proc.bufsize, 2048);
    rig.proc.prepareToPlay(44100.0, 256);
    EXPECT_EQ(rig.proc.bufsize, 2048);

    // A block longer than announced: the same samples as the same input in
    // announced blocks, and the scratch buffers stay as they are.
    const auto x = testsignals::harmonictone(220.0, 44100.0, 8192, 0.5);
    Rig announced;
    const auto expected = announced.run(x, x, 1024);
    Rig longer;
    // An unchanged inbuf0 pointer after an 8192-sample block shows that processBlock split the
    // block into pieces rather than reallocating.
    const double *before = longer.proc.inbuf0.get();
    const auto out = longer.run(x, x, 8192);
    EXPECT_EQ(out, expected);
    EXPECT_EQ(longer.proc.inbuf0.get(), before);
    EXPECT_EQ(longer.proc.bufsize, 1024);
}

// setparam raises the changed flag, and a block of zero samples must still clear it and apply the
// MIDI. Pitch entry 10 is "+4", hence semitones 4.
TEST(Processor, EmptyBlockStillAppliesMidiAndTheRefresh)
{
    Rig rig;
    rig.proc.proj.setparam(param_pitch, 10.0f);
    juce::AudioBuffer<float> buffer(2, 0);
    juce::MidiBuffer midi;
    midi.addEvent(juce::MidiMessage::noteOn(1, 64, 0.8f), 0);
    rig.proc.processBlock(buffer, midi);
    EXPECT_FALSE(rig.proc.proj.changed.load());
    EXPECT_EQ(rig.proc.proj.engines[0].rule().semitones, 4);
    EXPECT_EQ(rig.proc.proj.engines[0].rule().keynote, 4.0);
}

// In the state text the first field is Blend, the third Pitch and the sixth Mono/Stereo. For
// example, 0.6 of the 30 Pitch entries is entry 18, "+12".
TEST(Processor, BlendZeroGivesTheInputBackAndOneTheVoiceAlone)
{
    const auto left = testsignals::harmonictone(220.0, 44100.0, 22050, 0.5);
    const auto right = testsignals::noise(22050, 0.3);

    Rig dry;
    dry.state("0,0.5,0.6,0,1,1,0,0");  // Blend 0, +12, Stereo
    EXPECT_EQ(dry.run(left, right, 256, 0), floats(left));
    Rig dryright;
    dryright.state("0,0.5,0.6,0,1,1,0,0");
    EXPECT_EQ(dryright.run(left, right, 256, 1), floats(right));

    // Blend 1: exactly what the engine alone makes of the input.
    Rig wet;
    wet.state("1,0.5,0.6,0,1,0,0,0");
    const auto out = wet.run(left, right, 256, 0);
    Rig reference;
    reference.state("1,0.5,0.6,0,1,0,0,0");
    juce::AudioBuffer<float> none(2, 0);
    juce::MidiBuffer midi;
    // A zero-sample block makes the processor apply the restored state to its engine before that
    // engine is driven directly with push.
    reference.proc.processBlock(none, midi);  // serve the restore
    ppitchfx &engine = reference.proc.proj.engines[0];
    testsignals::signal voice(left.size());
    const auto in = floats(left);
    for (size_t at = 0; at < in.size(); at += 256) {
        const int n = static_cast<int>(std::min<size_t>(256, in.size() - at));
        // The reference feeds the engine the same float-rounded input in the same 256-sample
        // blocks, so the two outputs must match bit for bit.
        engine.push(in.data() + at, voice.data() + at, n);
    }
    EXPECT_EQ(out, floats(voice));
    const double f = testsignals::peakfrequency(out, 8192, 8192, 44100.0, 300.0, 600.0);
    EXPECT_NEAR(testsignals::cents(f, 440.0), 0.0, 3.0);
}

// In "Mono" the right output of rig b, fed other noise on the right, equals the left output of rig
// a. Both outputs are therefore the left input's voice.
TEST(Processor, RoutingFollowsLayoutAndSetting)
{
    const auto left = testsignals::harmonictone(220.0, 44100.0, 8192, 0.5);
    const auto right = testsignals::harmonictone(330.0, 44100.0, 8192, 0.5);
    const auto other = testsignals::noise(8192, 0.5);

    // Stereo host, "Mono": both outputs equal, made from the left input only.
    Rig a;
    const auto a0 = a.run(left, right, 256, 0);
    Rig b;
    const auto b1 = b.run(left, other, 256, 1);
    EXPECT_EQ(a0, b1);

    // Stereo host, "Stereo": the right output follows the right input.
    Rig c;
    // The sixth field at 1 selects "Stereo". Changing only the right input then changes the right
    // output, and two engines run.
    c.state("0.5,0.5,0.6,0,1,1,0,0");
    const auto c1 = c.run(left, right, 256, 1);
    Rig d;
    d.state("0.5,0.5,0.6,0,1,1,0,0");
    const auto d1 = d.run(left, other, 256, 1);
    EXPECT_NE(c1, d1);
    EXPECT_EQ(d.proc.proj.nengines, 2);
}

// With one host channel and the "Stereo" setting, the second engine's input buffer is filled with
// zeros for the block. Its output must stay finite throughout.
TEST(Processor, MonoHostWithStereoSettingRunsTheSecondEngineOnSilence)
{
    Rig rig(1);
    rig.state("0.5,0.5,0.6,0,1,1,0,0");
    const auto x = testsignals::harmonictone(220.0, 44100.0, 4096, 0.5);
    const auto out = rig.run(x, x, 512, 0);
    EXPECT_EQ(rig.proc.proj.nengines, 2);
    for (int i = 0; i < 512; ++i)
        ASSERT_EQ(rig.proc.inbuf1[static_cast<size_t>(i)], 0.0);
    for (double v : out)
        ASSERT_TRUE(std::isfinite(v));
}

TEST(Processor, NonFiniteInputIsTakenAsSilence)
{
    // One bad value each is placed at 1000, 4000 and 7000. The clean copy has 0 there, so equal
    // outputs prove each value was read as silence.
    auto x = testsignals::harmonictone(220.0, 44100.0, 44100, 0.5);
    auto clean = x;
    const float bad[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity()};
    for (int k = 0; k < 3; ++k) {
        x[static_cast<size_t>(1000 + k * 3000)] = bad[k];
        clean[static_cast<size_t>(1000 + k * 3000)] = 0.0;
    }
    Rig poisoned, reference;
    poisoned.state("1,0.5,0.6,0,1,0,0,0");
    reference.state("1,0.5,0.6,0,1,0,0,0");
    const auto out = poisoned.run(x, x);
    EXPECT_EQ(out, reference.run(clean, clean));
    // Late in the second the output must still carry the voice, so the bad samples did not silence
    // the engine for good.
    EXPECT_GT(testsignals::rms(out.data() + 30000, 10000), 0.05);
}

// All events sit in one 64-sample buffer on channel 3. The two note-ons leave two notes held. In
// the default "Mono" only engine 0 takes a key, and engine 1 keeps 0.
TEST(Processor, MidiReachesTheEnginesInUse)
{
    Rig rig;
    juce::AudioBuffer<float> buffer(2, 64);
    buffer.clear();
    juce::MidiBuffer midi;
    midi.addEvent(juce::MidiMessage::noteOn(3, 62, 0.5f), 10);
    midi.addEvent(juce::MidiMessage::noteOn(3, 67, 0.5f), 20);
    midi.addEvent(juce::MidiMessage::controllerEvent(3, 123, 0), 30);
    midi.addEvent(juce::MidiMessage::pitchWheel(3, 16383), 40);
    rig.proc.processBlock(buffer, midi);
    EXPECT_EQ(rig.proc.proj.numheld, 2);
    EXPECT_DOUBLE_EQ(rig.proc.proj.engines[0].rule().keynote, 9.0);
    EXPECT_EQ(rig.proc.proj.engines[1].rule().keynote, 0.0);
}

TEST(Processor, StateIsTheCommaText)
{
    QuendaAudioProcessor p;
    juce::MemoryBlock block;
    block.append("xy", 2);
    // getStateInformation appends to the block. Eight fields of five characters plus seven commas
    // make 47, and the terminating zero brings it to 48 after the kept "xy".
    p.getStateInformation(block);
    const char expected[] = "0.500,0.500,0.033,0.000,1.000,0.000,0.000,0.000";
    ASSERT_EQ(block.getSize(), 2u + 48u);
    EXPECT_EQ(std::memcmp(static_cast<const char *>(block.getData()) + 2, expected, 48), 0);

    // A state shorter than eight fields sets only the fields it has; the rest take their defaults.
    // A restore flags a full reinit for the audio thread.
    p.setStateInformation("1,0,1", 5);
    juce::MemoryBlock saved;
    p.getStateInformation(saved);
    EXPECT_STREQ(static_cast<const char *>(saved.getData()), "1.000,0.000,1.000,0.000,1.000,0.000,0.000,0.000");
    EXPECT_TRUE(p.proj.changed.load());
    EXPECT_EQ(p.proj.changetype.load(), pfxchange_reinit);
}

// Choosing a program sets every setting its preset sets, the host's values
// follow, and the saved state carries the settings but not the program.
TEST(Processor, ProgramsSetTheFactoryPresets)
{
    // Twenty fields set away from the defaults before each program, so that whatever the program
    // sets shows in the comparison with the model.
    const char *elsewhere = "0.900,0.100,0.900,0.500,0.000,1.000,0.000,1.000,1.000,0.300,0.300,0.300,"
                            "0.100,0.100,0.100,0.100,0.000,0.000,0.000,0.000";
    // The state is read as a C string, relying on the terminating zero that getStateInformation
    // writes.
    auto stateof = [](QuendaAudioProcessor &proc) {
        juce::MemoryBlock block;
        proc.getStateInformation(block);
        return std::string(static_cast<const char *>(block.getData()));
    };
    for (int n = 0; n < presetcount; ++n) {
        SCOPED_TRACE(factorypresets[n].name);
        Rig rig;
        rig.state(elsewhere);
        rig.proc.setCurrentProgram(n);
        EXPECT_EQ(rig.proc.getCurrentProgram(), n);
        EXPECT_EQ(rig.proc.getProgramName(n), factorypresets[n].name);
        // A model project at the same rate with the same preset applied gives both the expected
        // state text and each host parameter's normalised value.
        pprojdata model;
        model.start(44100.0);
        model.applypreset(n);
        EXPECT_EQ(stateof(rig.proc), model.savestate().text());
        for (int tag = 0; tag < hostparamcount; ++tag)
            EXPECT_FLOAT_EQ(rig.proc.getParameters()[tag]->getValue(), float(model.param(tag).getnorm())) << tag;

        // The blocks that follow take nothing back from the host's values.
        rig.run(testsignals::silence(1024), testsignals::silence(1024));
        const std::string saved = stateof(rig.proc);
        EXPECT_EQ(saved, model.savestate().text());

        QuendaAudioProcessor reopened;
        // The zero is passed as well, and the reopened processor stays on program 0, so the state
        // carries no program number.
        reopened.setStateInformation(saved.c_str(), int(saved.size() + 1));
        EXPECT_EQ(stateof(reopened), saved);
        EXPECT_EQ(reopened.getCurrentProgram(), 0);

        // A program the host has not got changes nothing.
        for (int outside : {-1, presetcount}) {
            rig.proc.setCurrentProgram(outside);
            EXPECT_EQ(rig.proc.getCurrentProgram(), n);
            EXPECT_EQ(stateof(rig.proc), saved);
        }
    }
}

// A restore on another thread must not touch the GUI controls. It only raises guirefresh for the
// idle tick. A restore on the test's own thread updates the knob and the menu at once.
TEST(Processor, RestoreOffTheMessageThreadLeavesControlsToTheIdleTick)
{
    QuendaAudioProcessor p;
    struct Recorder : pkControl {
        explicit Recorder(int t) : type(t) {}
        void setValue(float v) override { ++calls; last = v; }
        double getValue() override { return last; }
        int getType() override { return type; }
        int type;
        int calls = 0;
        float last = 0;
    };
    auto *knob = new Recorder(pktype_knob);
    auto *menu = new Recorder(pktype_menu);
    auto *view = new Recorder(pktype_view);
    knob->tag = param_blend;
    menu->tag = param_key;
    view->tag = param_detect;
    for (pkControl *c : {static_cast<pkControl *>(knob), static_cast<pkControl *>(menu), static_cast<pkControl *>(view)})
        p.controller.tools.controls.append(c);  // the GUI tools own and delete them

    // Four bytes, "0.25", sets Blend alone.
    std::thread restorer([&] { p.setStateInformation("0.25", 4); });
    restorer.join();
    EXPECT_EQ(knob->calls, 0);
    EXPECT_TRUE(p.proj.guirefresh.load());

    // Twelve bytes is the whole text. Key 0.5 reaches the menu as entry 6, and the view-type
    // control is left alone.
    p.setStateInformation("0.75,0,0,0.5", 12);
    EXPECT_EQ(knob->calls, 1);
    EXPECT_FLOAT_EQ(knob->last, 0.75f);
    EXPECT_EQ(menu->calls, 1);
    EXPECT_FLOAT_EQ(menu->last, 6.0f);  // the entry, not the fraction
    EXPECT_EQ(view->calls, 0);
}

TEST(Processor, EveryVoiceShiftsEachChannelInMonoAndStereo)
{
    // Pitch "+7" (entry 13 of 30), Blend 1: the voice alone. Each stereo
    // channel keeps its own note; in "Mono" the left's voice is on both.
    struct Row { const char *state; const char *voice; bool stereo; };
    // A missing ninth field leaves the voice at Classic. 0.5 selects Exact and 1 selects Natural.
    // The sixth field picks "Stereo".
    const Row rows[] = {
        {"1,0.5,0.433,0,1,0,0,0", "Classic", false},
        {"1,0.5,0.433,0,1,1,0,0,0.5", "Exact", true},
        {"1,0.5,0.433,0,1,0,0,0,1", "Natural", false},
        {"1,0.5,0.433,0,1,1,0,0,1", "Natural", true},
    };
    const auto left = testsignals::harmonictone(220.0, 44100.0, 44100, 0.5);
    const auto right = testsignals::harmonictone(330.0, 44100.0, 44100, 0.5);
    for (const Row &r : rows) {
        SCOPED_TRACE(std::string(r.voice) + (r.stereo ? " stereo" : " mono"));
        for (int ch : {0, 1}) {
            Rig rig;
            rig.state(r.state);
            const auto out = rig.run(left, right, 256, ch);
            EXPECT_EQ(rig.proc.proj.engines[0].voice, rig.proc.proj.param(param_voice).getivalue());
            // Only a stereo row's right channel carries the 330 Hz input. Otherwise both outputs
            // follow the left's 220 Hz.
            const double input = ch == 1 && r.stereo ? 330.0 : 220.0;
            const double expected = input * std::pow(2.0, 7.0 / 12.0);
            // Skipping the first quarter second, half a second is searched within 10% of the
            // target. For 220 Hz that target is 220 times 2^(7/12), about 329.6 Hz.
            const double found = testsignals::peakfrequency(out.data() + 11025, 22050, 44100.0, 0.9 * expected,
                                                            1.1 * expected);
            // Classic lands a few cents sharp by design; the others on the note.
            EXPECT_NEAR(testsignals::cents(found, expected), 0.0, r.voice == std::string("Classic") ? 12.0 : 1.0);
        }
    }
}

TEST(Processor, ExactAndNaturalGiveTheSameSamplesWhateverTheHostsBlocks)
{
    // Pitch "3rd" in C (it follows the detected note), Blend 1; a mono track,
    // and a stereo one in "Stereo" with voice 2 at +7 panned left, once as
    // set and once with the host moving Pitch to +3 between two blocks. The
    // processor is prepared for 512: longer blocks run in its pieces.
    // The state's fields before the voice and after it.
    struct Row { const char *what; int channels; const char *before, *after; bool automated; };
    const char *twovoices = ",0.452,0,0,0.94,0.94,0.94,0.94,0.5,0.25,0.5,0.5";
    const Row rows[] = {
        {"mono", 1, "1,0.5,0.033,0,1,0,0,0,", "", false},
        {"stereo, two voices", 2, "1,0.5,0.033,0,1,1,0,0,", twovoices, false},
        {"stereo, two voices, Pitch moved", 2, "1,0.5,0.033,0,1,1,0,0,", twovoices, true},
    };
    const std::vector<std::vector<int>> patterns = {{1}, {64}, {100}, {512}, {4096}, {1, 37, 512, 3, 4096, 100}};
    // Both inputs are 32205 samples long, so reading the right at the same index as the left stays
    // in range.
    const auto left = testsignals::join(testsignals::silence(2205), testsignals::harmonictone(220.0, 44100.0, 30000));
    const auto right = testsignals::join(testsignals::noise(8000, 0.1), testsignals::harmonictone(330.0, 44100.0, 24205));
    constexpr size_t moved = 17001;  // off every internal grid

    auto run = [&](const Row &r, const char *voice, const std::vector<int> &pattern) {
        Rig rig(r.channels);
        // The voice field is spliced between the row's fields before and after it: "0.5" for
        // Exact, "1" for Natural.
        rig.state((std::string(r.before) + (voice == std::string("Exact") ? "0.5" : "1") + r.after).c_str());
        std::vector<testsignals::signal> out(size_t(r.channels));
        juce::MidiBuffer none;
        size_t at = 0, p = 0;
        while (at < left.size()) {
            // The pattern repeats, and the last block is clipped to what remains.
            size_t n = std::min<size_t>(pattern[p++ % pattern.size()], left.size() - at);
            // A block that would cross sample 17001 is cut there. The next block then starts on
            // it, so the Pitch change lands on the same sample under every pattern.
            if (r.automated && at < moved && at + n > moved)
                n = moved - at;
            if (r.automated && at == moved)
                rig.proc.hostparams[param_pitch]->setValueNotifyingHost(9.0f / 30.0f);
            juce::AudioBuffer<float> buffer(r.channels, int(n));
            for (int ch = 0; ch < r.channels; ++ch)
                for (size_t i = 0; i < n; ++i)
                    buffer.setSample(ch, int(i), float((ch == 0 ? left : right)[at + i]));
            rig.proc.processBlock(buffer, none);
            for (int ch = 0; ch < r.channels; ++ch)
                for (size_t i = 0; i < n; ++i)
                    out[size_t(ch)].push_back(buffer.getSample(ch, int(i)));
            at += n;
        }
        return out;
    };
    for (const char *voice : {"Exact", "Natural"}) {
        for (const Row &r : rows) {
            // Blocks of 512, the prepared size, are the reference. Every other pattern must stay
            // within 1e-6 of it on every channel.
            const auto ref = run(r, voice, {512});
            ASSERT_GT(testsignals::rms(ref[0].data() + 8000, 8000), 0.05);
            for (const auto &pattern : patterns) {
                SCOPED_TRACE(std::string(voice) + ", " + r.what + ", " + std::to_string(pattern.front()) +
                             (pattern.size() > 1 ? " ..." : ""));
                const auto out = run(r, voice, pattern);
                for (size_t ch = 0; ch < out.size(); ++ch) {
                    double worst = 0.0;
                    for (size_t i = 0; i < left.size(); ++i)
                        worst = std::max(worst, std::fabs(out[ch][i] - ref[ch][i]));
                    EXPECT_LE(worst, 1e-6) << "channel " << ch;
                }
            }
        }
    }
}

TEST(Processor, PitchAutomatedEveryHalfSecondLeavesNoGapInTheVoice)
{
    // The host moves Pitch between +3 and +7 every half second, at the
    // start of the block the mark falls in; Blend 1, so the output is the
    // voice. No 5 ms of it, wherever they start, may fall 20 dB under the
    // median, from the first output on.
    const auto in = testsignals::harmonictone(220.0, 44100.0, 4 * 44100, 0.5);
    for (const char *voice : {"Exact", "Natural"}) {
        for (int block : {256, 512, 4096}) {
            SCOPED_TRACE(std::string(voice) + " in blocks of " + std::to_string(block));
            Rig rig(1);
            rig.state(voice == std::string("Exact") ? "1,0.5,0.3,0,1,0,0,0,0.5" : "1,0.5,0.3,0,1,0,0,0,1");
            // The rate is unchanged, so this only announces the block size. The state set before
            // it stays.
            rig.proc.prepareToPlay(44100.0, block);
            testsignals::signal out;
            juce::MidiBuffer none;
            constexpr size_t half = 22050;
            for (size_t at = 0; at < in.size(); at += size_t(block)) {
                const int n = int(std::min<size_t>(size_t(block), in.size() - at));
                // For example, with at = 22016 in blocks of 256, mark = 44065 / 22050 = 1. Since
                // 22050 < 22272, the move is made before that block. An odd mark picks 13/30,
                // "+7", and an even one 9/30, "+3".
                const size_t mark = (at + half - 1) / half;  // the next mark at or after at
                if (at > 0 && mark * half < at + size_t(n))
                    rig.proc.hostparams[param_pitch]->setValueNotifyingHost(mark % 2 ? 13.0f / 30.0f : 9.0f / 30.0f);
                juce::AudioBuffer<float> buffer(1, n);
                for (int i = 0; i < n; ++i)
                    buffer.setSample(0, i, float(in[at + size_t(i)]));
                rig.proc.processBlock(buffer, none);
                out.insert(out.end(), buffer.getReadPointer(0), buffer.getReadPointer(0) + n);
            }
            // The last move, at 3.5 s, took.
            EXPECT_NEAR(rig.proc.proj.engines[0].ratio(0), std::pow(2.0, 7.0 / 12.0), 1e-9);
            constexpr int window = 220;  // 5 ms
            std::vector<double> levels;
            // Measuring starts after the engine's latency so the silence before the voice arrives
            // is not counted. The 5 ms windows step by 11 samples.
            for (size_t at = size_t(rig.proc.proj.engines[0].latency()); at + window <= out.size(); at += 11)
                levels.push_back(testsignals::rms(out.data() + at, window));
            std::vector<double> sorted = levels;
            std::sort(sorted.begin(), sorted.end());
            const double median = sorted[sorted.size() / 2];
            ASSERT_GT(median, 0.05);
            const auto least = std::min_element(levels.begin(), levels.end());
            // A factor of 0.1 in RMS is 20 dB. The index times 11 samples, divided by 44.1 samples
            // per millisecond, locates the quietest window.
            EXPECT_GT(*least, 0.1 * median) << "at " << double(least - levels.begin()) * 11 / 44.1 << " ms";
        }
    }
}
