// SPDX-License-Identifier: AGPL-3.0-or-later
// The built Mirovane.vst3 loaded as a host loads it: through the VST3 factory
// and JUCE's own VST3 hosting.
#include "PluginProcessor.h"
#include "hostrig.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <juce_audio_processors/format_types/VST3_SDK/pluginterfaces/base/ipluginbase.h>
#include <juce_audio_processors/format_types/VST3_SDK/pluginterfaces/gui/iplugview.h>
#include <juce_audio_processors/format_types/VST3_SDK/pluginterfaces/vst/ivstcomponent.h>
#include <juce_audio_processors/format_types/VST3_SDK/pluginterfaces/vst/ivsteditcontroller.h>
#include <juce_audio_processors/format_types/VST3_SDK/pluginterfaces/vst/ivstmessage.h>

#include <dlfcn.h>

namespace {

using namespace hostrig;

// Path of the shared library inside the bundle that hostrig's bundle() returns, under the Linux
// x86_64 architecture folder of the VST3 bundle layout.
juce::File moduleFile()
{
    return bundle().getChildFile("Contents").getChildFile("x86_64-linux").getChildFile("Mirovane.so");
}

// Turns a 16-byte class ID into 32 upper-case hex digits, high nibble first, so it can be compared
// with the ID strings below; a byte of 171 (0xAB) gives "AB".
std::string hex(const Steinberg::TUID id)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string s;
    for (int i = 0; i < 16; ++i) {
        const auto b = static_cast<unsigned char>(id[i]);
        s += digits[b >> 4];
        s += digits[b & 15];
    }
    return s;
}

std::unique_ptr<juce::AudioPluginInstance> loadplugin() { return load(); }

// Prepares the plug-in at 44100 Hz with the given block size, runs x through hostrig's process()
// on the given channel with firstmidi, and releases resources again, so each render starts from
// its own prepare.
testsignals::signal render(juce::AudioPluginInstance &plugin, const testsignals::signal &x, int channel,
                           const juce::MidiBuffer &firstmidi = {}, int block = 512)
{
    plugin.prepareToPlay(44100.0, block);
    auto out = process(plugin, x, channel, block, firstmidi);
    plugin.releaseResources();
    return out;
}

// The bundle's module as a host opens it: entered, its factory at hand,
// left and closed at the end.
struct Module {
    Module()
    {
        // RTLD_NOW makes dlopen fail at once if any symbol cannot be resolved, and RTLD_LOCAL
        // keeps the module's symbols from resolving libraries loaded later.
        handle = dlopen(moduleFile().getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL);
        // ModuleEntry is looked up only when dlopen succeeded; entered stays false if the library
        // or the symbol is missing or the entry call returns false, and the tests then report
        // dlerror().
        auto entry = handle ? reinterpret_cast<bool (*)(void *)>(dlsym(handle, "ModuleEntry")) : nullptr;
        entered = entry != nullptr && entry(handle);
    }
    ~Module()
    {
        // ModuleExit is called only when entry succeeded, and before dlclose, because the function
        // lives in the library being unloaded.
        if (entered)
            reinterpret_cast<bool (*)()>(dlsym(handle, "ModuleExit"))();
        if (handle != nullptr)
            dlclose(handle);
    }
    // Each call returns a factory reference from GetPluginFactory that the caller releases, as the
    // tests do before the Module goes out of scope.
    Steinberg::IPluginFactory *factory() const
    {
        return reinterpret_cast<Steinberg::IPluginFactory *(*)()>(dlsym(handle, "GetPluginFactory"))();
    }

    void *handle = nullptr;
    bool entered = false;
};

}  // namespace

// Checks the factory's own info, the processor and controller class entries, and the bundled
// moduleinfo.json against one and the same identity.
TEST(Host, FactoryNamesTheTwoClasses)
{
    Module module;
    ASSERT_TRUE(module.entered) << dlerror();
    {
        Steinberg::IPluginFactory *factory = module.factory();
        ASSERT_NE(factory, nullptr);
        Steinberg::PFactoryInfo info;
        ASSERT_EQ(factory->getFactoryInfo(&info), Steinberg::kResultOk);
        EXPECT_STREQ(info.vendor, "Brenmoor");
        EXPECT_STREQ(info.email, "");
        EXPECT_EQ(info.flags, 16);
        EXPECT_EQ(std::string(info.url).rfind("https://", 0), 0u);

        // queryInterface hands out a second reference to the factory, so factory2 is released on
        // its own, separately from factory.
        Steinberg::IPluginFactory2 *factory2 = nullptr;
        ASSERT_EQ(factory->queryInterface(Steinberg::IPluginFactory2_iid, reinterpret_cast<void **>(&factory2)),
                  Steinberg::kResultOk);
        struct Expected { const char *cid; const char *category; };
        // The third class is the framework's compatibility class.
        const Expected classes[] = {
            {"ABCDEF019182FAEB42726E6D6D72766E", "Audio Module Class"},
            {"ABCDEF011234ABCD42726E6D6D72766E", "Component Controller Class"},
        };
        // At least two classes are required, but only the first two are compared: the processor at
        // index 0 and the controller at index 1, in the order of classes[].
        ASSERT_GE(factory->countClasses(), 2);
        for (int i = 0; i < 2; ++i) {
            Steinberg::PClassInfo2 c;
            ASSERT_EQ(factory2->getClassInfo2(i, &c), Steinberg::kResultOk);
            EXPECT_EQ(hex(c.cid), classes[i].cid);
            EXPECT_STREQ(c.category, classes[i].category);
            EXPECT_STREQ(c.name, "Mirovane");
            EXPECT_STREQ(c.vendor, "Brenmoor");
            EXPECT_STREQ(c.version, "1.2");
            EXPECT_STREQ(c.sdkVersion, "VST 3.7.12");
            EXPECT_STREQ(c.subCategories, "Fx|Pitch Shift");
            EXPECT_EQ(c.classFlags, 0u);
            EXPECT_EQ(c.cardinality, 0x7FFFFFFF);
        }
        factory2->release();
        factory->release();
    }

    // moduleinfo.json sits in the bundle beside the module; its name, version, vendor, first class
    // ID and sub-categories must agree with what the factory reports, with "Fx|Pitch Shift" split
    // into one entry per "|" part.
    auto json = juce::JSON::parse(bundle().getChildFile("Contents/Resources/moduleinfo.json"));
    EXPECT_EQ(json["Name"].toString(), "Mirovane");
    EXPECT_EQ(json["Version"].toString(), "1.2");
    EXPECT_EQ(json["Factory Info"]["Vendor"].toString(), "Brenmoor");
    EXPECT_EQ(json["Classes"][0]["CID"].toString(), "ABCDEF019182FAEB42726E6D6D72766E");
    EXPECT_EQ(json["Classes"][0]["Sub Categories"][0].toString(), "Fx");
    EXPECT_EQ(json["Classes"][0]["Sub Categories"][1].toString(), "Pitch Shift");
}

// JUCE's VST3 hosting must see an effect that takes MIDI, sends none and reports no latency.
TEST(Host, LoadsWithIdentityAndLayouts)
{
    auto plugin = loadplugin();
    ASSERT_NE(plugin, nullptr);
    const auto desc = plugin->getPluginDescription();
    EXPECT_EQ(desc.name, "Mirovane");
    EXPECT_EQ(desc.manufacturerName, "Brenmoor");
    EXPECT_EQ(desc.version, "1.2");
    EXPECT_EQ(desc.category, "Fx|Pitch Shift");
    EXPECT_FALSE(desc.isInstrument);
    EXPECT_TRUE(plugin->acceptsMidi());
    EXPECT_FALSE(plugin->producesMidi());
    EXPECT_EQ(plugin->getLatencySamples(), 0);

    using S = juce::AudioChannelSet;
    struct Row { S in, out; bool ok; };
    // Each row sets one input and one output bus; mono or stereo in and out are accepted except
    // stereo in to mono out.
    const Row rows[] = {
        {S::mono(), S::mono(), true},     {S::stereo(), S::stereo(), true},
        {S::mono(), S::stereo(), true},   {S::stereo(), S::mono(), false},
    };
    for (const Row &r : rows) {
        juce::AudioProcessor::BusesLayout l;
        l.inputBuses.add(r.in);
        l.outputBuses.add(r.out);
        EXPECT_EQ(plugin->checkBusesLayoutSupported(l), r.ok)
            << r.in.getDescription() << " -> " << r.out.getDescription();
    }
}

TEST(Host, SavesAndRestoresItsState)
{
    auto plugin = loadplugin();
    ASSERT_NE(plugin, nullptr);
    // Eight fields of five characters plus seven commas make 47 characters, so comparing 48 bytes
    // also checks the terminating NUL.
    const juce::MemoryBlock fresh = componentstate(*plugin);
    const char expected[] = "0.500,0.500,0.033,0.000,1.000,0.000,0.000,0.000";
    ASSERT_GE(fresh.getSize(), 48u);
    EXPECT_EQ(std::memcmp(fresh.getData(), expected, 48), 0);

    // Values written with fewer digits come back rounded to three decimals, "0.25" as "0.250" and
    // "0" as "0.000".
    setcomponentstate(*plugin, "0.25,0.75,0.6,0.5,0,1,1,0.5");
    const juce::MemoryBlock restored = componentstate(*plugin);
    ASSERT_GE(restored.getSize(), 48u);
    EXPECT_STREQ(static_cast<const char *>(restored.getData()), "0.250,0.750,0.600,0.500,0.000,1.000,1.000,0.500");
}

TEST(Host, BlendZeroGivesTheInputBack)
{
    auto plugin = loadplugin();
    ASSERT_NE(plugin, nullptr);
    // Fields follow the settings' order, Blend first; with Blend 0 every one of the 8192 output
    // samples on channel 1 must equal the input after its round trip through float, since the
    // plug-in processes float buffers.
    setcomponentstate(*plugin, "0,0.5,0.6,0,1,0,0,0");
    const auto x = testsignals::harmonictone(220.0, 44100.0, 8192, 0.5);
    const auto out = render(*plugin, x, 1);
    for (size_t i = 0; i < x.size(); ++i)
        ASSERT_EQ(out[i], static_cast<double>(static_cast<float>(x[i]))) << i;
}

TEST(Host, FixedOctaveMovesAToneUp)
{
    auto plugin = loadplugin();
    ASSERT_NE(plugin, nullptr);
    // The Pitch field 0.6 is step 18 of 30, the "+12" step, so a 220 Hz tone should peak at 440 Hz
    // within 3 cents.
    setcomponentstate(*plugin, "1,0.5,0.6,0,1,0,0,0");  // voice only, "+12"
    const auto x = testsignals::harmonictone(220.0, 44100.0, 44100, 0.5);
    const auto out = render(*plugin, x, 0);
    // The peak is searched only between 300 and 600 Hz, around the expected 440.
    const double f = testsignals::peakfrequency(out, 11025, 22050, 44100.0, 300.0, 600.0);
    EXPECT_NEAR(testsignals::cents(f, 440.0), 0.0, 3.0);
}

TEST(Host, MidiNoteDrivesTheKeyboardMode)
{
    // "Keyboard-Force Mode", Pitch "0", voice only: A3 in, held E gives a fifth
    // up; with no note held the keyboard pitch is C, a minor third up.
    const auto x = testsignals::harmonictone(220.0, 44100.0, 44100, 0.5);
    // Each measurement loads a fresh instance, so a note held in one run cannot carry into the
    // next; Pitch 0.2 is step 6 of 30, and the function field 1 selects the mode named above.
    auto measure = [&](const juce::MidiBuffer &midi) {
        auto plugin = loadplugin();
        EXPECT_NE(plugin, nullptr);
        setcomponentstate(*plugin, "1,0.5,0.2,0,1,0,0,1");
        const auto out = render(*plugin, x, 0, midi);
        return testsignals::peakfrequency(out, 11025, 22050, 44100.0, 200.0, 400.0);
    };
    juce::MidiBuffer held;
    // Note 64 is E; against the 220 Hz A the voice should sit a fifth, 700 cents, higher.
    held.addEvent(juce::MidiMessage::noteOn(1, 64, 0.8f), 0);
    EXPECT_NEAR(testsignals::cents(measure(held), 220.0), 700.0, 15.0);
    EXPECT_NEAR(testsignals::cents(measure({}), 220.0), 300.0, 15.0);

    // The pitch wheel, on any channel, reaches the plug-in through the
    // parameter the VST3 maps it to: fully up moves E to F sharp. The other
    // controllers share one parameter that nothing reads; a controller that
    // reaches it changes nothing.
    for (int channel : {1, 7}) {
        // 16383 is the pitch wheel's top value; it lifts the held E two semitones to F sharp, 900
        // cents above the A, and the CC 1 event in the same block must leave that unchanged.
        SCOPED_TRACE(channel);
        juce::MidiBuffer bent = held;
        bent.addEvent(juce::MidiMessage::pitchWheel(channel, 16383), 0);
        bent.addEvent(juce::MidiMessage::controllerEvent(channel, 1, 127), 0);
        EXPECT_NEAR(testsignals::cents(measure(bent), 220.0), 900.0, 15.0);
    }
}

TEST(Host, ParametersAreTheSettingsAndThePitchWheels)
{
    // One parameter for the pitch wheel on each MIDI channel and one for
    // every other controller, not one for each of 130 controllers on 16
    // channels: a host goes through every parameter on every block.
    auto plugin = loadplugin();
    ASSERT_NE(plugin, nullptr);
    // controllers counts every "MIDI CC " parameter, wheels those ending in "|129", and unread the
    // single shared one; 16 wheels plus the shared one make 17.
    int controllers = 0, wheels = 0, unread = 0;
    for (auto *p : plugin->getParameters()) {
        const juce::String name = p->getName(64);
        controllers += name.startsWith("MIDI CC ");
        wheels += name.startsWith("MIDI CC ") && name.endsWith("|129");
        unread += name == "MIDI CC unread";
    }
    EXPECT_EQ(wheels, 16);
    EXPECT_EQ(unread, 1);
    EXPECT_EQ(controllers, 17);
}

TEST(Host, SettingsAreAutomatableParameters)
{
    auto plugin = loadplugin();
    ASSERT_NE(plugin, nullptr);
    // The settings, then JUCE's bypass.
    const auto &params = plugin->getParameters();
    // The first nine parameters must be the settings in this order, each automatable and under a
    // fixed ID.
    const char *names[] = {"Blend", "Detune", "Pitch", "Key", "Transient Mode", "MonoStereo", "Detect Mode",
                           "Function Mode", "Voice"};
    // What a host saves automation under: the hashes of "blend", "detune"...
    const char *ids[] = {"93823057", "812278777", "106677056", "106079", "1052746378", "710270107", "812263075",
                         "1380938712", "112386354"};
    ASSERT_GE(params.size(), 9);
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(params[i]->getName(64), names[i]);
        EXPECT_TRUE(params[i]->isAutomatable()) << names[i];
        // Only a HostedAudioProcessorParameter exposes the ID a host stores automation under.
        auto *hosted = dynamic_cast<juce::HostedAudioProcessorParameter *>(params[i]);
        ASSERT_NE(hosted, nullptr);
        EXPECT_EQ(hosted->getParameterID(), ids[i]) << names[i];
    }
    // Pitch has 31 steps, normalized in thirtieths, and 18/30 reads "+12"; Blend 0.5 reads "50"
    // with the label "% wet".
    EXPECT_EQ(params[2]->getNumSteps(), 31);
    EXPECT_EQ(params[2]->getText(18.0f / 30.0f, 32), "+12");
    EXPECT_EQ(params[8]->getText(1.0f, 32), "Natural");
    EXPECT_EQ(params[0]->getText(0.5f, 32), "50");
    EXPECT_EQ(params[0]->getLabel(), "% wet");

    // A restore moves the host's values.
    setcomponentstate(*plugin, "0.25,0.75,0.6,0.5,0,1,1,0.5,1");
    // A nine-field state also sets Voice, whose 1 reads back as "Natural", and Blend 0.25 shows as
    // the host's value at once.
    EXPECT_FLOAT_EQ(params[0]->getValue(), 0.25f);
    EXPECT_EQ(params[8]->getCurrentValueAsText(), "Natural");
}

TEST(Host, AutomationEveryBlockMovesTheVoice)
{
    // Pitch and Blend written every block, as a host plays back automation:
    // "+12" then "+7", the voice alone, the input at 220 Hz.
    auto plugin = loadplugin();
    ASSERT_NE(plugin, nullptr);
    auto &params = plugin->getParameters();
    // Prepared once for all 344 blocks of 256 samples; 172 blocks are 44032 samples, just under a
    // second at 44100 Hz.
    plugin->prepareToPlay(44100.0, 256);
    const auto x = testsignals::harmonictone(220.0, 44100.0, 2 * 172 * 256, 0.5);
    testsignals::signal out;
    for (int block = 0; block < 2 * 172; ++block) {
        // Pitch is 18/30 ("+12") for the first 172 blocks and 13/30 ("+7") after; Blend alternates
        // between 1 and 0.999 so a changed value is written on every block.
        params[2]->setValue((block < 172 ? 18.0f : 13.0f) / 30.0f);
        params[0]->setValue(block % 2 == 0 ? 1.0f : 0.999f);
        const testsignals::signal in(x.begin() + block * 256, x.begin() + (block + 1) * 256);
        const auto part = process(*plugin, in, 0, 256);
        out.insert(out.end(), part.begin(), part.end());
    }
    plugin->releaseResources();
    for (double v : out)
        ASSERT_TRUE(std::isfinite(v));
    // The first window lies inside the "+12" half; the second starts 11025 samples after the
    // change at 44032, where 220 Hz raised by "+7" is about 330 Hz.
    const double first = testsignals::peakfrequency(out, 11025, 22050, 44100.0, 300.0, 600.0);
    const double second = testsignals::peakfrequency(out, 44032 + 11025, 22050, 44100.0, 250.0, 450.0);
    EXPECT_NEAR(testsignals::cents(first, 440.0), 0.0, 5.0);
    EXPECT_NEAR(testsignals::cents(second, 330.0), 0.0, 5.0);
    const juce::MemoryBlock saved = componentstate(*plugin);
    // The saved state holds the last block's values: block 343 is odd, so Blend is 0.999, and
    // Pitch 13/30 rounds to 0.433.
    EXPECT_STREQ(static_cast<const char *>(saved.getData()), "0.999,0.500,0.433,0.000,1.000,0.000,0.000,0.000");
}

// The factory presets as a host lists and chooses them: the program list's
// names, the host's parameter values and the saved state follow the choice,
// and the voice sings what the preset says.
TEST(Host, ProgramsAreTheFactoryPresets)
{
    auto plugin = loadplugin();
    ASSERT_NE(plugin, nullptr);
    ASSERT_EQ(plugin->getNumPrograms(), presetcount);
    for (int n = 0; n < presetcount; ++n)
        EXPECT_EQ(plugin->getProgramName(n), factorypresets[n].name);
    // A new instance starts at program 0, which the program parameter shows as "Default".
    EXPECT_EQ(plugin->getCurrentProgram(), 0);

    // The program list's own parameter, under the ID hosts keep it by.
    const auto &params = plugin->getParameters();
    juce::AudioProcessorParameter *programparam = nullptr;
    // The program parameter is found by its ID rather than its position; should several match, the
    // last one wins.
    for (auto *p : params)
        if (auto *hosted = dynamic_cast<juce::HostedAudioProcessorParameter *>(p))
            if (hosted->getParameterID() == "1886548852")
                programparam = p;
    ASSERT_NE(programparam, nullptr);
    EXPECT_EQ(programparam->getName(64), "Program");
    EXPECT_EQ(programparam->getCurrentValueAsText(), "Default");

    // The order visits two middle presets, goes back to 0 and ends at the last, so each change
    // comes from a different program.
    for (int n : {5, 11, 0, presetcount - 1}) {
        SCOPED_TRACE(factorypresets[n].name);
        plugin->setCurrentProgram(n);
        EXPECT_EQ(plugin->getCurrentProgram(), n);
        EXPECT_EQ(programparam->getCurrentValueAsText(), factorypresets[n].name);
        // A fresh processor set to the same program is the reference: every host-visible setting
        // and the saved state must match it.
        QuendaAudioProcessor expected;
        expected.setCurrentProgram(n);
        for (int tag = 0; tag < hostparamcount; ++tag)
            EXPECT_FLOAT_EQ(params[tag]->getValue(), expected.getParameters()[tag]->getValue())
                << params[tag]->getName(64);
        juce::MemoryBlock state;
        expected.getStateInformation(state);
        const juce::MemoryBlock saved = componentstate(*plugin);
        EXPECT_STREQ(static_cast<const char *>(saved.getData()), static_cast<const char *>(state.getData()));
    }

    struct Row { const char *name; double interval; };
    const Row rows[] = {{"Octave Up", 12.0}, {"Fifth Below, Natural", -7.0}};
    const auto x = testsignals::harmonictone(220.0, 44100.0, 44100, 0.5);
    for (const Row &r : rows) {
        int n = 0;
        while (n < presetcount && plugin->getProgramName(n) != r.name)
            ++n;
        ASSERT_LT(n, presetcount) << r.name;
        plugin->setCurrentProgram(n);
        const auto out = render(*plugin, x, 0);
        // For "Fifth Below, Natural" the target is 220 × 2^(−7/12) ≈ 146.8 Hz, with the peak
        // searched within ±10% of that.
        const double expected = 220.0 * std::pow(2.0, r.interval / 12.0);
        const double f = testsignals::peakfrequency(out, 11025, 22050, 44100.0, 0.9 * expected, 1.1 * expected);
        EXPECT_NEAR(testsignals::cents(f, expected), 0.0, 3.0) << r.name;
    }
}

// A host asks the editor's view whether the user may resize it, and what
// size it may take, before it opens a window.
TEST(Host, EditorViewCanResize)
{
    namespace Vst = Steinberg::Vst;
    // The module is opened directly, without JUCE's hosting, to reach the editor view through the
    // VST3 interfaces alone.
    Module module;
    ASSERT_TRUE(module.entered) << dlerror();
    Steinberg::IPluginFactory *factory = module.factory();
    ASSERT_NE(factory, nullptr);
    // Class 0 is the processor and class 1 the controller, the order the factory test checks.
    Steinberg::PClassInfo processorclass, controllerclass;
    ASSERT_EQ(factory->getClassInfo(0, &processorclass), Steinberg::kResultOk);
    ASSERT_EQ(factory->getClassInfo(1, &controllerclass), Steinberg::kResultOk);
    Vst::IComponent *component = nullptr;
    Vst::IEditController *controller = nullptr;
    ASSERT_EQ(factory->createInstance(processorclass.cid, Vst::IComponent::iid, reinterpret_cast<void **>(&component)),
              Steinberg::kResultOk);
    ASSERT_EQ(factory->createInstance(controllerclass.cid, Vst::IEditController::iid,
                                      reinterpret_cast<void **>(&controller)),
              Steinberg::kResultOk);
    // Both objects are initialized with no host context; their connection points are then joined
    // in both directions so processor and controller can exchange messages before the view is
    // made.
    ASSERT_EQ(component->initialize(nullptr), Steinberg::kResultOk);
    ASSERT_EQ(controller->initialize(nullptr), Steinberg::kResultOk);
    Vst::IConnectionPoint *componentpoint = nullptr, *controllerpoint = nullptr;
    ASSERT_EQ(component->queryInterface(Vst::IConnectionPoint::iid, reinterpret_cast<void **>(&componentpoint)),
              Steinberg::kResultOk);
    ASSERT_EQ(controller->queryInterface(Vst::IConnectionPoint::iid, reinterpret_cast<void **>(&controllerpoint)),
              Steinberg::kResultOk);
    componentpoint->connect(controllerpoint);
    controllerpoint->connect(componentpoint);

    Steinberg::IPlugView *view = controller->createView(Vst::ViewType::kEditor);
    ASSERT_NE(view, nullptr);
    // The view must allow resizing and report a default size of 600 by 660.
    EXPECT_EQ(view->canResize(), Steinberg::kResultTrue);
    Steinberg::ViewRect size;
    ASSERT_EQ(view->getSize(&size), Steinberg::kResultOk);
    EXPECT_EQ(size.getWidth(), 600);
    EXPECT_EQ(size.getHeight(), 660);
    // Twice as large is allowed as it is; larger still comes back at most
    // twice as large, at the same aspect.
    Steinberg::ViewRect proposed(0, 0, 1200, 1320);
    // checkSizeConstraint may rewrite the rectangle; 1200 × 1320 is exactly twice the default and
    // must come back unchanged.
    EXPECT_EQ(view->checkSizeConstraint(&proposed), Steinberg::kResultTrue);
    EXPECT_EQ(proposed.getWidth(), 1200);
    EXPECT_EQ(proposed.getHeight(), 1320);
    proposed = Steinberg::ViewRect(0, 0, 2000, 1500);
    view->checkSizeConstraint(&proposed);
    EXPECT_LE(proposed.getWidth(), 1200);
    // Comparing width × 660 with height × 600 checks the 600:660 aspect in integers, with no
    // rounding from a division.
    EXPECT_EQ(proposed.getWidth() * 660, proposed.getHeight() * 600);
    view->release();

    // Teardown runs in reverse: disconnect both ways, release the connection points, terminate,
    // then release the objects and the factory before Module closes the library.
    componentpoint->disconnect(controllerpoint);
    controllerpoint->disconnect(componentpoint);
    componentpoint->release();
    controllerpoint->release();
    controller->terminate();
    component->terminate();
    controller->release();
    component->release();
    factory->release();
}
