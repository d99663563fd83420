// SPDX-License-Identifier: AGPL-3.0-or-later
#include "BinaryData.h"
#include "PluginEditor.h"
#include "partwork.h"
#include "pguitools.h"
#include "testsignals.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

namespace {

std::vector<std::string> opened;
void recordaddress(const char *address) { opened.emplace_back(address); }

struct EditorRig {
    EditorRig()
    {
        opened.clear();
        proc.controller.openaddress = recordaddress;
        editor.reset(static_cast<QuendaAudioProcessorEditor *>(proc.createEditor()));
        clearflags();
    }

    void clearflags()
    {
        proc.proj.changed = false;
        proc.proj.guirefresh = false;
        proc.proj.changetype = pfxchange_none;
    }

    template <typename T>
    T *control(int i)
    {
        return dynamic_cast<T *>(proc.controller.control(i));
    }

    // The tag of the control whose component this is; -2 for none.
    int tagof(const juce::Component *component)
    {
        for (pkControl *c : proc.controller.tools.controls)
            if (componentof(c) == component)
                return c->tag;
        return -2;
    }

    static juce::Component *componentof(pkControl *c)
    {
        if (auto *knob = dynamic_cast<pkKnob *>(c))
            return &knob->slider;
        if (auto *menu = dynamic_cast<pkMenu *>(c))
            return &menu->combo;
        if (auto *button = dynamic_cast<pkButton *>(c))
            return &button->button;
        if (auto *view = dynamic_cast<pkView *>(c))
            return &view->button;
        return nullptr;
    }

    QuendaAudioProcessor proc;
    std::unique_ptr<QuendaAudioProcessorEditor> editor;
};

// The panel's eighteen (its picture, the version, the web link, nine
// settings, Latency, Keyboard Voicing, Range and Humanize, the tuner strip
// and its glass) and the voices' tray with its three interval menus and
// twelve knobs.
constexpr size_t editorcontrols = 18 + 1 + 3 + 12;

}  // namespace

TEST(Editor, OpensWithThePanelAndTheVoices)
{
    EditorRig rig;
    EXPECT_EQ(rig.editor->getWidth(), 600);
    EXPECT_EQ(rig.editor->getHeight(), 660);
    EXPECT_TRUE(rig.editor->isResizable());
    EXPECT_EQ(rig.proc.controller.tools.controls.count, editorcontrols);
    EXPECT_EQ(rig.editor->getNumChildComponents(), int(editorcontrols));
    EXPECT_TRUE(rig.proc.controller.isopen);
    EXPECT_EQ(rig.proc.editorlink.component, rig.editor.get());
    EXPECT_NE(rig.proc.controller.display, nullptr);
    // The package's version, as the hosts and the .deb have it.
    EXPECT_EQ(static_cast<pkView *>(rig.proc.controller.tools.controls[1])->button.getButtonText(),
              juce::String(MIROVANE_VERSION));

    struct Row { int index; int x, y, w, h; };
    const Row rows[] = {
        {0, 107, 54, 60, 60},  {1, 433, 54, 60, 60},   {2, 54, 197, 173, 20},  {3, 391, 197, 173, 20},
        {4, 12, 380, 173, 20}, {5, 182, 380, 173, 20}, {6, 287, 380, 173, 20}, {7, 434, 380, 173, 20},
        {8, 216, 226, 173, 20},                {param_humanize, 512, 266, 60, 60},
        {param_range, 391, 300, 105, 20},
        {param_interval2, 157, 440, 141, 20}, {param_interval4, 457, 440, 141, 20},
        {param_level1, 12, 472, 60, 60},      {param_pan1, 80, 472, 60, 60},
        {param_level4, 462, 472, 60, 60},     {param_pan4, 530, 472, 60, 60},
        {param_formant1, 45, 562, 60, 60},    {param_formant4, 495, 562, 60, 60},
    };
    for (const Row &r : rows) {
        pkControl *c = rig.proc.controller.control(r.index);
        ASSERT_NE(c, nullptr);
        const bool knob = rig.proc.proj.param(r.index).kind == pcon_value;
        juce::Component *comp = knob ? static_cast<juce::Component *>(&rig.control<pkKnob>(r.index)->slider)
                                     : &rig.control<pkMenu>(r.index)->combo;
        EXPECT_EQ(comp->getBounds(), juce::Rectangle<int>(r.x, r.y, r.w, r.h)) << r.index;
        EXPECT_EQ(c->tag, r.index);
    }
}

// Whatever size a host or the window manager asks for, the editor takes a
// whole percent from 100 to 200 of 600 x 660: the largest that fits a size
// proposed whole, or one edge's drag with the other side brought along.
TEST(Editor, SizesAreWholePercentsAtTheAspectRatio)
{
    EditorRig rig;
    struct Row { int w, h, expectw, expecth; };
    const Row rows[] = {
        {300, 300, 600, 660},     {100, 100, 600, 660},    {2400, 2640, 1200, 1320}, {1300, 1320, 1200, 1320},
        {900, 990, 900, 990},     {899, 989, 894, 983},    {906, 997, 906, 997},     {1200, 1320, 1200, 1320},
        {900, 660, 900, 990},     {600, 990, 900, 990},    {2000, 660, 1200, 1320},  {1000, 700, 636, 700},
        {640, 1000, 636, 700},
    };
    for (const Row &r : rows) {
        rig.editor->setBounds(0, 0, 600, 660);
        rig.editor->setBoundsConstrained({0, 0, r.w, r.h});
        EXPECT_EQ(rig.editor->getLocalBounds(), juce::Rectangle<int>(r.expectw, r.expecth)) << r.w << "x" << r.h;
    }

    // Dragging the left or top edge leaves the opposite one where it was.
    rig.editor->setBounds(300, 200, 600, 660);
    rig.editor->setBoundsConstrained({1, -124, 899, 984});
    EXPECT_EQ(rig.editor->getBounds(), juce::Rectangle<int>(6, -123, 894, 983));

    // A window manager sets sizes without asking: the editor takes the
    // largest whole percent that fits the area it was given.
    const Row unasked[] = {{900, 700, 636, 700}, {600, 800, 600, 660}, {1300, 1400, 1200, 1320}, {500, 400, 600, 660}};
    for (const Row &r : unasked) {
        rig.editor->setSize(r.w, r.h);
        EXPECT_EQ(rig.editor->getLocalBounds(), juce::Rectangle<int>(r.expectw, r.expecth)) << r.w << "x" << r.h;
    }
}

// Every control keeps its place and size in proportion, and the pictures are
// drawn at the window's own pixel size, not stretched from the 100 % ones.
// Kept as build/screenshots/editor-test-<percent>.png.
TEST(Editor, ControlsAndPicturesScaleWithTheWindow)
{
    EditorRig rig;
    std::vector<std::pair<pkControl *, juce::Rectangle<int>>> homes;
    for (pkControl *c : rig.proc.controller.tools.controls)
        homes.emplace_back(c, rig.componentof(c)->getBounds());
    const juce::Rectangle<int> version = rig.componentof(rig.proc.controller.tools.controls[1])->getBounds();

    for (const int percent : {150, 200, 137, 100}) {
        const double scale = percent / 100.0;
        rig.editor->setSize(6 * percent, juce::roundToInt(6.6 * percent));
        for (const auto &[control, home] : homes) {
            const juce::Rectangle<int> now = rig.componentof(control)->getBounds();
            const juce::Rectangle<double> expected = home.toDouble() * scale;
            // The tuner's strip is as wide as its whole picture; its window shows the rest.
            if (control != rig.proc.controller.display) {
                EXPECT_NEAR(now.getWidth(), expected.getWidth(), 1.0) << percent << " " << control->tag;
                EXPECT_NEAR(now.getHeight(), expected.getHeight(), 1.0) << percent << " " << control->tag;
            }
            EXPECT_NEAR(now.getX(), expected.getX(), 0.5) << percent << " " << control->tag;
            EXPECT_NEAR(now.getY(), expected.getY(), 0.5) << percent << " " << control->tag;
        }

        // The version sits on the casing, clear of its rounded corners.
        const juce::Rectangle<int> label = rig.componentof(rig.proc.controller.tools.controls[1])->getBounds();
        juce::Path casing;
        casing.addRoundedRectangle(2.0f, 2.0f, 596.0f, 396.0f, 18.0f);
        casing.applyTransform(juce::AffineTransform::scale(static_cast<float>(scale)));
        for (const auto corner : {label.getTopLeft(), label.getTopRight(), label.getBottomLeft(), label.getBottomRight()})
            EXPECT_TRUE(casing.contains(corner.toFloat())) << percent << " " << label.toString();
        EXPECT_EQ(label, (version.toDouble() * scale).toNearestIntEdges()) << percent;

        const juce::Image shot = rig.editor->createComponentSnapshot(rig.editor->getLocalBounds(), true, 1.0f);
        ASSERT_EQ(shot.getWidth(), 6 * percent);
        const juce::File file = juce::File::getCurrentWorkingDirectory()
                                    .getChildFile("screenshots")
                                    .getChildFile("editor-test-" + juce::String(percent) + ".png");
        file.getParentDirectory().createDirectory();
        file.deleteFile();
        {
            juce::FileOutputStream out(file);
            ASSERT_TRUE(out.openedOk());
            ASSERT_TRUE(juce::PNGImageFormat().writeImageToStream(shot, out));
        }

        // The panel, the tray and the knobs' strip at the window's pixel size.
        const auto *panel = dynamic_cast<pkView *>(rig.proc.controller.tools.controls[0]);
        ASSERT_NE(panel, nullptr);
        EXPECT_EQ(panel->lookandfeel.image.getWidth(), 6 * percent);
        EXPECT_EQ(panel->lookandfeel.image.getHeight(), 4 * percent);
        const auto *blend = rig.control<pkKnob>(param_blend);
        EXPECT_EQ(blend->lookandfeel.strip.getWidth(), juce::roundToInt(0.6 * percent));
        EXPECT_EQ(blend->slider.getWidth(), blend->lookandfeel.strip.getWidth());
        EXPECT_EQ(blend->slider.getHeight(), blend->lookandfeel.frameheight);
        // Where no control sits, the window shows the panel as drawn at its size.
        const juce::Image drawn = percent == 100 ? juce::ImageCache::getFromMemory(BinaryData::panel_png,
                                                                                   BinaryData::panel_pngSize)
                                                 : partwork::panel(scale);
        for (const juce::Point<int> at : {juce::Point<int>(300, 300), {20, 20}, {450, 150}}) {
            const juce::Point<int> p = (at.toDouble() * scale).toInt();
            EXPECT_EQ(shot.getPixelAt(p.x, p.y), drawn.getPixelAt(p.x, p.y)) << percent << " " << at.toString();
        }

        // Menus' text, and their popups' items, grow with the window.
        juce::ComboBox &pitch = rig.control<pkMenu>(param_pitch)->combo;
        auto *text = dynamic_cast<juce::Label *>(pitch.getChildComponent(0));
        ASSERT_NE(text, nullptr);
        EXPECT_FLOAT_EQ(text->getFont().getHeight(), static_cast<float>(14.0 * scale)) << percent;
        EXPECT_NEAR(text->getX(), 21.0 * scale, 0.5) << percent;
        auto &look = rig.control<pkMenu>(param_pitch)->lookandfeel;
        EXPECT_FLOAT_EQ(look.getPopupMenuFont().getHeight(), static_cast<float>(17.0 * scale)) << percent;
        EXPECT_EQ(look.getOptionsForComboBoxPopupMenu(pitch, *text).getStandardItemHeight(), text->getHeight());
        EXPECT_NEAR(text->getHeight(), 18.0 * scale, 1.0) << percent;
    }
}

// The size the user gives the editor is kept with the session: it survives a
// save and restore, and the next editor opens at it, or at the largest size
// the display holds.
TEST(Editor, KeepsItsSizeWithTheSession)
{
    EditorRig rig;
    rig.editor->setBoundsConstrained({0, 0, 900, 990});
    EXPECT_DOUBLE_EQ(rig.proc.proj.param(param_uiscale).getvalue(), 150.0);
    juce::MemoryBlock state;
    rig.proc.getStateInformation(state);

    QuendaAudioProcessor restored;
    restored.setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    std::unique_ptr<juce::AudioProcessorEditor> editor(restored.createEditor());
    EXPECT_EQ(editor->getBounds(), juce::Rectangle<int>(0, 0, 900, 990));
    editor.reset();

    restored.proj.setparam(param_uiscale, 1.0f);
    editor.reset(restored.createEditor());
    const juce::Rectangle<int> area = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;
    const int width = editor->getWidth();
    EXPECT_TRUE(width >= 600 && width % 6 == 0) << width;
    if (width > 600)
        EXPECT_TRUE(width <= area.getWidth() && editor->getHeight() <= area.getHeight()) << width;
    if (width < 1200)
        EXPECT_TRUE(width + 6 > area.getWidth() || juce::roundToInt(1.1 * (width + 6)) > area.getHeight()) << width;
    // Opening smaller than asked keeps the size asked for.
    EXPECT_DOUBLE_EQ(restored.proj.param(param_uiscale).getvalue(), 200.0);
}

TEST(Editor, MenusShowTheEntriesAndTheSelection)
{
    EditorRig rig;
    rig.proc.proj.setparam(param_key, 7.0f);
    rig.editor.reset();
    rig.editor.reset(static_cast<QuendaAudioProcessorEditor *>(rig.proc.createEditor()));
    EXPECT_EQ(rig.proc.controller.tools.controls.count, editorcontrols);
    juce::ComboBox &pitch = rig.control<pkMenu>(param_pitch)->combo;
    EXPECT_EQ(pitch.getNumItems(), 31);
    EXPECT_EQ(pitch.getItemText(0), "   2nd Harmony +2/+1");
    EXPECT_EQ(pitch.getSelectedItemIndex(), 1);
    juce::ComboBox &key = rig.control<pkMenu>(param_key)->combo;
    EXPECT_EQ(key.getItemText(7), "   G  / Em");
    EXPECT_EQ(key.getSelectedItemIndex(), 7);
    EXPECT_EQ(rig.control<pkMenu>(param_function)->combo.getNumItems(), 3);
    EXPECT_DOUBLE_EQ(rig.control<pkKnob>(param_blend)->slider.getValue(), 0.5);
}

TEST(Editor, VoiceMenuSetsTheVoiceAndFollowsTheState)
{
    EditorRig rig;
    pprojdata &p = rig.proc.proj;
    juce::ComboBox &voice = rig.control<pkMenu>(param_voice)->combo;
    juce::StringArray entries;
    for (int i = 0; i < voice.getNumItems(); ++i)
        entries.add(voice.getItemText(i));
    EXPECT_EQ(entries, juce::StringArray({"   Classic", "   Exact", "   Natural"}));
    EXPECT_EQ(voice.getSelectedItemIndex(), 0);

    // Chosen in the menu, it reaches the data model and the saved state.
    struct Row { int index; const char *state; };
    const Row rows[] = {
        {2, "0.500,0.500,0.033,0.000,1.000,0.000,0.000,0.000,1.000"},
        {1, "0.500,0.500,0.033,0.000,1.000,0.000,0.000,0.000,0.500"},
        {0, "0.500,0.500,0.033,0.000,1.000,0.000,0.000,0.000"},
    };
    for (const Row &r : rows) {
        rig.clearflags();
        voice.setSelectedItemIndex(r.index, juce::sendNotificationSync);
        EXPECT_EQ(p.param(param_voice).getivalue(), r.index);
        EXPECT_TRUE(p.changed.load()) << r.index;
        juce::MemoryBlock state;
        rig.proc.getStateInformation(state);
        EXPECT_STREQ(static_cast<const char *>(state.getData()), r.state);
    }

    // Restored from a state, the menu moves with it.
    const char *exact = "0.5,0.5,0,0,1,0,0,0,0.5";
    rig.proc.setStateInformation(exact, static_cast<int>(std::strlen(exact)));
    EXPECT_EQ(voice.getSelectedItemIndex(), 1);
}

TEST(Editor, TheTrayEditsEachVoice)
{
    EditorRig rig;
    pprojdata &p = rig.proc.proj;
    juce::ComboBox &interval = rig.control<pkMenu>(param_interval3)->combo;
    EXPECT_EQ(interval.getNumItems(), 32);
    EXPECT_EQ(interval.getItemText(0), "   Off");
    EXPECT_EQ(interval.getItemText(14), "   +7");
    interval.setSelectedItemIndex(14, juce::sendNotificationSync);
    EXPECT_EQ(p.param(param_interval3).getivalue(), 14);

    juce::Slider &level = rig.control<pkKnob>(param_level2)->slider;
    level.setValue(0.82, juce::sendNotificationSync);
    EXPECT_NEAR(p.param(param_level2).getvalue(), -12.0, 1e-4);
    EXPECT_EQ(level.getTextFromValue(level.getValue()), "-12.0 dB");

    juce::Slider &formant = rig.control<pkKnob>(param_formant2)->slider;
    formant.setValue(8.0 / 24.0, juce::sendNotificationSync);
    EXPECT_NEAR(p.param(param_formant2).getvalue(), -4.0, 1e-5);
    EXPECT_EQ(formant.getTextFromValue(formant.getValue()), "-4.0 st");
    juce::Slider &pan = rig.control<pkKnob>(param_pan4)->slider;
    pan.setValue(0.25, juce::sendNotificationSync);
    EXPECT_EQ(pan.getTextFromValue(pan.getValue()), "L50");

    juce::MemoryBlock state;
    rig.proc.getStateInformation(state);
    EXPECT_STREQ(static_cast<const char *>(state.getData()),
                 "0.500,0.500,0.033,0.000,1.000,0.000,0.000,0.000,0.000,0.000,0.452,0.000,"
                 "0.940,0.820,0.940,0.940,0.500,0.500,0.500,0.250,0.000,0.000,0.500,0.333");

    // A restored state moves them on the next tick.
    const char *restored = "0.5,0.5,0.033,0,1,0,0,0,0,0.032,0,0,0.94,0.94,0.5,0.94,0.5,0.5,0.5,1";
    p.restorestate(restored, static_cast<int>(std::strlen(restored)));
    rig.proc.controller.idle();
    EXPECT_EQ(rig.control<pkMenu>(param_interval2)->combo.getSelectedItemIndex(), 1);
    EXPECT_EQ(interval.getSelectedItemIndex(), 0);
    EXPECT_NEAR(rig.control<pkKnob>(param_level3)->slider.getValue(), 0.5, 1e-6);
    EXPECT_NEAR(pan.getValue(), 1.0, 1e-6);
    EXPECT_NEAR(formant.getValue(), 0.5, 1e-6);
}

// The whole editor as it draws, kept as build/screenshots/editor-test.png:
// the panel on top, the tray under it, every voice's controls on it.
TEST(Editor, DrawsThePanelAndTheTray)
{
    EditorRig rig;
    rig.proc.proj.setparam(param_interval2, 14.0f);
    rig.proc.proj.setparam(param_pan2, 0.0f);
    rig.proc.controller.idle();
    const juce::Image shot = rig.editor->createComponentSnapshot(rig.editor->getLocalBounds(), true, 1.0f);
    ASSERT_EQ(shot.getWidth(), 600);
    ASSERT_EQ(shot.getHeight(), 660);
    const juce::File folder = juce::File::getCurrentWorkingDirectory().getChildFile("screenshots");
    folder.createDirectory();
    const juce::File file = folder.getChildFile("editor-test.png");
    file.deleteFile();
    {
        juce::FileOutputStream out(file);
        ASSERT_TRUE(out.openedOk());
        ASSERT_TRUE(juce::PNGImageFormat().writeImageToStream(shot, out));
    }

    // Where no control sits, the pictures show as they are.
    const juce::Image panel = juce::ImageCache::getFromMemory(BinaryData::panel_png, BinaryData::panel_pngSize);
    const juce::Image tray = juce::ImageCache::getFromMemory(BinaryData::voices_png, BinaryData::voices_pngSize);
    for (const juce::Point<int> at : {juce::Point<int>(300, 300), juce::Point<int>(20, 20)})
        EXPECT_EQ(shot.getPixelAt(at.x, at.y), panel.getPixelAt(at.x, at.y)) << at.toString();
    EXPECT_EQ(shot.getPixelAt(75, 410), tray.getPixelAt(75, 10));
    // Each knob is drawn over its seat, and voice 2's menu shows its interval.
    for (int tag : {param_level1, param_pan2, param_level4, param_formant3}) {
        const juce::Rectangle<int> knob = rig.control<pkKnob>(tag)->slider.getBounds();
        EXPECT_NE(shot.getPixelAt(knob.getCentreX(), knob.getCentreY()),
                  tray.getPixelAt(knob.getCentreX(), knob.getCentreY() - 400))
            << tag;
    }
    EXPECT_EQ(rig.control<pkMenu>(param_interval2)->combo.getText(), "   +7");
}

// The Formant knobs are in use only while the voices are natural ones: they
// fade and take no input otherwise.
TEST(Editor, FormantsAreInUseOnlyForTheNaturalVoice)
{
    EditorRig rig;
    for (int32_t voice : {pfxvoice_natural, pfxvoice_classic, pfxvoice_exact, pfxvoice_natural}) {
        rig.proc.controller.blevent(param_voice, float(voice));
        rig.proc.controller.idle();
        for (int k = 0; k < maxvoices; ++k) {
            const juce::Slider &knob = rig.control<pkKnob>(formantparam(k))->slider;
            EXPECT_EQ(knob.isEnabled(), voice == pfxvoice_natural) << voice << " voice " << k + 1;
            EXPECT_EQ(knob.getAlpha() == 1.0f, voice == pfxvoice_natural) << voice << " voice " << k + 1;
        }
    }
}

// The menus are text over boxes painted on the panel and the tray: each
// control must sit on its box, the red marker at its left end.
TEST(Editor, EveryMenuSitsOnItsPaintedBox)
{
    EditorRig rig;
    const juce::Image panelimage = juce::ImageCache::getFromMemory(BinaryData::panel_png, BinaryData::panel_pngSize);
    const juce::Image tray = juce::ImageCache::getFromMemory(BinaryData::voices_png, BinaryData::voices_pngSize);
    for (int i = 0; i < rig.proc.proj.paramtotal(); ++i) {
        auto *menu = rig.control<pkMenu>(i);
        if (menu == nullptr)
            continue;
        const bool below = menu->combo.getY() >= panelimage.getHeight();
        const juce::Image &panel = below ? tray : panelimage;
        const juce::Point<int> at = menu->combo.getPosition() - juce::Point<int>(0, below ? panelimage.getHeight() : 0);
        const juce::Colour marker = panel.getPixelAt(at.x + 11, at.y + 8);
        EXPECT_GT(marker.getRed(), 0xe0) << i;
        EXPECT_LT(marker.getGreen(), 0x60) << i;
        EXPECT_LT(panel.getPixelAt(at.x + 30, at.y + 10).getBrightness(), 0.2f) << i;  // where the text starts
    }
}

TEST(Editor, ClicksLandOnTheRightControl)
{
    EditorRig rig;
    rig.editor->setVisible(true);
    struct Row { int x, y, tag; };
    // The Voice menu starts under the Pitch menu's right end without touching it.
    const Row rows[] = {{295, 57, tag_weblink}, {300, 390, 6}, {183, 390, 5}, {130, 80, 0},
                        {100, 205, 2},          {225, 215, 2}, {218, 228, 8}, {385, 245, 8},
                        {395, 240, param_latency}};
    for (const Row &r : rows) {
        juce::Component *hit = rig.editor->getComponentAt(r.x, r.y);
        ASSERT_NE(hit, nullptr);
        while (hit->getParentComponent() != rig.editor.get())
            hit = hit->getParentComponent();
        EXPECT_EQ(rig.tagof(hit), r.tag) << r.x << "," << r.y;
    }
}

TEST(Editor, EventsReachTheDataModel)
{
    EditorRig rig;
    pprojdata &p = rig.proc.proj;

    // The logo opens the maker's page and only asks for a control refresh.
    auto *logo = dynamic_cast<pkButton *>(rig.proc.controller.tools.controls[2]);
    ASSERT_NE(logo, nullptr);
    logo->button.onClick();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].rfind("https://", 0), 0u);
    EXPECT_EQ(opened[0].substr(opened[0].size() - 11), "?fromsite=p");
    EXPECT_TRUE(p.guirefresh.load());
    EXPECT_FALSE(p.changed.load());

    // "Stereo" from its menu.
    rig.clearflags();
    rig.control<pkMenu>(param_monostereo)->combo.setSelectedItemIndex(1, juce::sendNotificationSync);
    EXPECT_EQ(p.param(param_monostereo).getivalue(), 1);
    EXPECT_TRUE(p.changed.load());
    EXPECT_TRUE(p.guirefresh.load());
    EXPECT_EQ(p.changetype.load(), pfxchange_harmony);

    // The entry already selected changes nothing.
    rig.clearflags();
    rig.control<pkMenu>(param_pitch)->combo.setSelectedItemIndex(1, juce::sendNotificationSync);
    rig.control<pkMenu>(param_pitch)->combo.onChange();
    EXPECT_FALSE(p.changed.load());
    EXPECT_FALSE(p.guirefresh.load());

    // Detune to its centre after a move; Blend raises only the refresh.
    rig.control<pkKnob>(param_detune)->slider.setValue(0.9, juce::sendNotificationSync);
    rig.clearflags();
    rig.control<pkKnob>(param_detune)->slider.setValue(0.5, juce::sendNotificationSync);
    EXPECT_DOUBLE_EQ(p.param(param_detune).getvalue(), 0.0);
    EXPECT_EQ(p.changetype.load(), pfxchange_detune);
    rig.clearflags();
    rig.control<pkKnob>(param_blend)->slider.setValue(0.2, juce::sendNotificationSync);
    EXPECT_TRUE(p.guirefresh.load());
    EXPECT_FALSE(p.changed.load());

    // Humanize keeps whole percents, a half rounded up, and reads what it keeps.
    juce::Slider &humanize = rig.control<pkKnob>(param_humanize)->slider;
    humanize.setValue(0.125, juce::sendNotificationSync);
    EXPECT_EQ(p.param(param_humanize).getvalue(), 13.0);
    EXPECT_EQ(humanize.getTextFromValue(humanize.getValue()), "13 %");

    struct Row { int tag; bool changed, guirefresh; pfxchangetype kind; };
    const Row rows[] = {{-3, false, false, pfxchange_none}, {91001, true, true, pfxchange_reinit},
                        {90001, false, true, pfxchange_none}, {42, false, true, pfxchange_none}};
    for (const Row &r : rows) {
        rig.clearflags();
        rig.proc.controller.blevent(r.tag, 1.0f);
        EXPECT_EQ(p.changed.load(), r.changed) << r.tag;
        EXPECT_EQ(p.guirefresh.load(), r.guirefresh) << r.tag;
        EXPECT_EQ(p.changetype.load(), r.kind) << r.tag;
    }
    rig.proc.controller.blevent(90001, 0.5f);  // only a full click opens the page
    EXPECT_EQ(opened.size(), 2u);
}

TEST(Editor, IdleResynchronisesEvenWithTheDisplayAtRest)
{
    EditorRig rig;
    pprojdata &p = rig.proc.proj;
    p.setparam(param_detect, 1.0f);  // "No Display"
    rig.proc.controller.idle();
    rig.proc.controller.idle();
    EXPECT_EQ(rig.proc.controller.displaypos, 0.0);

    p.restorestate("0.9,0.5,0.4,0.5,1,0,1,0", 23);  // as from a host's worker thread
    EXPECT_NE(rig.control<pkMenu>(param_pitch)->combo.getSelectedItemIndex(), 12);
    rig.proc.controller.idle();
    EXPECT_FALSE(p.guirefresh.load());
    EXPECT_EQ(rig.control<pkMenu>(param_pitch)->combo.getSelectedItemIndex(), 12);
    EXPECT_EQ(rig.control<pkMenu>(param_key)->combo.getSelectedItemIndex(), 6);
    EXPECT_NEAR(rig.control<pkKnob>(param_blend)->slider.getValue(), 0.9, 1e-6);
}

TEST(Editor, RestoreOnTheMessageThreadMovesTheControlsAtOnce)
{
    EditorRig rig;
    rig.proc.setStateInformation("0.25,0.5,0.2", 12);
    EXPECT_NEAR(rig.control<pkKnob>(param_blend)->slider.getValue(), 0.25, 1e-6);
    EXPECT_EQ(rig.control<pkMenu>(param_pitch)->combo.getSelectedItemIndex(), 6);
}

// A program chosen on the message thread shows at once; from a host's other
// thread, at the editor's next tick.
TEST(Editor, ProgramMovesTheControls)
{
    EditorRig rig;
    auto programnamed = [&](const char *name) {
        for (int n = 0; n < rig.proc.getNumPrograms(); ++n)
            if (rig.proc.getProgramName(n) == name)
                return n;
        ADD_FAILURE() << "no program " << name;
        return 0;
    };
    rig.proc.setCurrentProgram(programnamed("Octave Up"));  // "+12", "Exact"
    EXPECT_EQ(rig.control<pkMenu>(param_pitch)->combo.getSelectedItemIndex(), 18);
    EXPECT_EQ(rig.control<pkMenu>(param_voice)->combo.getSelectedItemIndex(), 1);

    rig.clearflags();
    std::thread host([&] { rig.proc.setCurrentProgram(programnamed("Keyboard Choir")); });
    host.join();  // "0", "Keyboard-Force Mode", voices 2 to 4 on "0"
    EXPECT_TRUE(rig.proc.proj.guirefresh.load());
    EXPECT_EQ(rig.control<pkMenu>(param_pitch)->combo.getSelectedItemIndex(), 18);
    rig.proc.controller.idle();
    EXPECT_FALSE(rig.proc.proj.guirefresh.load());
    EXPECT_EQ(rig.control<pkMenu>(param_pitch)->combo.getSelectedItemIndex(), 6);
    EXPECT_EQ(rig.control<pkMenu>(param_function)->combo.getSelectedItemIndex(), 2);
    EXPECT_EQ(rig.control<pkMenu>(param_interval4)->combo.getSelectedItemIndex(), 7);
    EXPECT_NEAR(rig.control<pkKnob>(param_blend)->slider.getValue(), 0.7, 1e-6);
}

TEST(Editor, ClosedEditorLeavesLiveDetachedControls)
{
    EditorRig rig;
    rig.editor.reset();
    EXPECT_FALSE(rig.proc.controller.isopen);
    EXPECT_EQ(rig.proc.editorlink.component, nullptr);
    ASSERT_EQ(rig.proc.controller.tools.controls.count, editorcontrols);
    auto *menu = rig.control<pkMenu>(param_pitch);
    EXPECT_EQ(menu->combo.getParentComponent(), nullptr);
    // A restore with no editor still reaches the detached controls safely.
    rig.proc.setStateInformation("0.25,0.5,0.2", 12);
    EXPECT_EQ(menu->combo.getSelectedItemIndex(), 6);
    // Turning a detached knob notifies no one.
    rig.control<pkKnob>(param_blend)->slider.setValue(0.75, juce::sendNotificationSync);
    EXPECT_NEAR(rig.proc.proj.param(param_blend).getnorm(), 0.25, 1e-9);
}

TEST(Editor, OpensAndClosesWhileAudioRuns)
{
    QuendaAudioProcessor proc;
    proc.prepareToPlay(44100.0, 256);
    std::atomic<bool> stop{false};
    std::thread audio([&] {
        const auto x = testsignals::harmonictone(220.0, 44100.0, 256, 0.5);
        juce::AudioBuffer<float> buffer(2, 256);
        juce::MidiBuffer midi;
        while (!stop.load()) {
            for (int i = 0; i < 256; ++i)
                buffer.setSample(0, i, static_cast<float>(x[static_cast<size_t>(i)]));
            proc.processBlock(buffer, midi);
        }
    });
    for (int round = 0; round < 20; ++round) {
        std::unique_ptr<juce::AudioProcessorEditor> editor(proc.createEditor());
        proc.controller.idle();
        proc.controller.blevent(param_pitch, static_cast<float>(round % 31));
        proc.controller.idle();
    }
    stop = true;
    audio.join();
    EXPECT_EQ(proc.controller.tools.controls.count, editorcontrols);
}

// A double-click on any knob takes its setting back to the default, and the
// host is told as one gesture.
TEST(Editor, ADoubleClickResetsAKnob)
{
    EditorRig rig;
    // The Formant knobs are in use with the natural voice.
    rig.proc.controller.blevent(param_voice, float(pfxvoice_natural));
    rig.proc.controller.idle();
    struct Gestures : juce::AudioProcessorParameter::Listener {
        int begun = 0, ended = 0;
        void parameterValueChanged(int, float) override {}
        void parameterGestureChanged(int, bool starting) override { ++(starting ? begun : ended); }
    };
    for (pkControl *c : rig.proc.controller.tools.controls) {
        auto *knob = dynamic_cast<pkKnob *>(c);
        if (knob == nullptr)
            continue;
        const pparam &p = rig.proc.proj.param(c->tag);
        SCOPED_TRACE(p.name.text());
        knob->slider.setValue(0.9, juce::sendNotificationSync);
        ASSERT_NE(p.getvalue(), p.def);
        Gestures gestures;
        juce::AudioProcessorParameter *host = rig.proc.getParameters()[c->tag];
        host->addListener(&gestures);
        auto source = juce::Desktop::getInstance().getMainMouseSource();
        const juce::Point<float> at = knob->slider.getLocalBounds().getCentre().toFloat();
        const juce::MouseEvent click(source, at, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &knob->slider, &knob->slider,
                                     juce::Time::getCurrentTime(), at, juce::Time::getCurrentTime(), 2, false);
        knob->slider.mouseDoubleClick(click);
        host->removeListener(&gestures);
        EXPECT_NEAR(p.getvalue(), p.def, 1e-6 * std::max(1.0, p.range));
        EXPECT_EQ(gestures.begun, 1);
        EXPECT_EQ(gestures.ended, 1);
    }
}
