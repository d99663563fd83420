// SPDX-License-Identifier: AGPL-3.0-or-later
#include "BinaryData.h"
#include "hostrig.h"
#include "pguitools.h"
#include "pprojdata/pprojdata.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

using hostrig::pumpmessages;

// The last argument clears the image to fully transparent, so any pixel with non-zero alpha
// afterwards was put there by a paint.
juce::Image transparentCanvas(int width, int height) { return {juce::Image::ARGB, width, height, true}; }

juce::Image paintComponent(juce::Component &component)
{
    // The canvas matches the component's own size, and the true argument paints it regardless of
    // the component's own alpha level.
    auto canvas = transparentCanvas(component.getWidth(), component.getHeight());
    juce::Graphics g(canvas);
    component.paintEntireComponent(g, true);
    return canvas;
}

// Bounding box of every pixel that is not fully transparent.
juce::Rectangle<int> inkBounds(const juce::Image &image)
{
    // The first non-transparent pixel seeds a 1x1 box and later hits widen it. For example, pixels
    // at (1,2) and (3,3) give (1,2,3,2). An image with nothing drawn returns an empty rectangle,
    // which the tests read as "painted nothing".
    juce::Rectangle<int> ink;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt(x, y).getAlpha() != 0)
                ink = ink.isEmpty() ? juce::Rectangle<int>(x, y, 1, 1) : ink.getUnion({x, y, 1, 1});
    return ink;
}

juce::Image decode(const void *data, int size)
{
    // A buffer that does not decode yields an invalid image of size 0, so the size checks below
    // fail instead of crashing.
    return juce::ImageFileFormat::loadFrom(data, static_cast<size_t>(size));
}

// One counter serves both kinds of control, so a test can assert that a silent change produced
// zero callbacks.
struct CountingListener : juce::ComboBox::Listener, juce::Slider::Listener {
    void comboBoxChanged(juce::ComboBox *) override { ++events; }
    void sliderValueChanged(juce::Slider *) override { ++events; }
    int events = 0;
};

//==============================================================================
TEST(GuiKnob, FrameIndexFollowsPosition)
{
    // With 91 frames, the cases pin the boundaries. Frame 1 begins between positions 0.0110 and
    // 0.0111, 0.5 picks the middle frame 45, 0.99 is still 89, and 1.0 gives the last frame 90
    // rather than one past the strip.
    const struct {
        float position;
        int frame;
    } cases[] = {{0.0f, 0}, {0.0110f, 0}, {0.0111f, 1}, {0.5f, 45}, {0.99f, 89}, {0.996f, 90}, {1.0f, 90}};
    for (const auto &c : cases)
        EXPECT_EQ(KnobLookAndFeelNormal::frameindex(91, c.position), c.frame) << c.position;
}

// A strip whose frame n is filled with red level n shows which frame a paint
// copied, and where and how large it landed.
TEST(GuiKnob, PaintsOneFrameAtNaturalSize)
{
    KnobLookAndFeelNormal lookandfeel;
    lookandfeel.frames = 91;
    lookandfeel.frameheight = 2;
    // The frames are stacked vertically, each frameheight (2) pixels tall, so the strip is 3 wide
    // and 182 tall.
    lookandfeel.strip = juce::Image(juce::Image::ARGB, 3, 2 * 91, true);
    for (int n = 0; n < 91; ++n)
        lookandfeel.strip.clear({0, 2 * n, 3, 2}, juce::Colour(static_cast<juce::uint8>(n), 0, 0));

    juce::Slider slider;
    auto canvas = transparentCanvas(8, 8);
    juce::Graphics g(canvas);
    // The slider's area is 40x40 at (1,2), and position 0.5 is given with the range 0 to 1.
    lookandfeel.drawRotarySlider(g, 1, 2, 40, 40, 0.5f, 0.0f, 1.0f, slider);

    // The ink covers only 3x2 at the area's top-left corner. The frame is copied unscaled, not
    // stretched to the 40x40 area, and its red level 45 names the frame that was chosen.
    EXPECT_EQ(inkBounds(canvas), juce::Rectangle<int>(1, 2, 3, 2));
    EXPECT_EQ(canvas.getPixelAt(1, 2).getRed(), 45);
}

TEST(GuiKnob, WithoutStripPaintsNothingAndStillWorks)
{
    // The look-and-feel here has no strip assigned, so painting must draw nothing, while value
    // handling works as usual.
    pkKnob knob;
    knob.slider.setLookAndFeel(&knob.lookandfeel);
    knob.slider.setSliderStyle(juce::Slider::RotaryVerticalDrag);
    knob.slider.setTextBoxStyle(juce::Slider::NoTextBox, true, 0, 0);
    knob.slider.setRange(0.0, 1.0);
    knob.slider.setBounds(0, 0, 60, 60);

    EXPECT_TRUE(inkBounds(paintComponent(knob.slider)).isEmpty());
    knob.setValue(0.75f);
    EXPECT_DOUBLE_EQ(knob.getValue(), 0.75);
}

TEST(GuiKnob, SetValueSendsNoEvent)
{
    pkKnob knob;
    knob.slider.setRange(0.0, 1.0);
    CountingListener listener;
    knob.slider.addListener(&listener);

    // setValue is followed by a message pump, so any asynchronously posted change notification
    // would have been delivered before the count is checked.
    knob.setValue(0.25f);
    pumpmessages();
    EXPECT_DOUBLE_EQ(knob.getValue(), 0.25);
    EXPECT_EQ(listener.events, 0);

    // The same pump does deliver a notifying change, so the silence is real.
    knob.slider.setValue(0.5, juce::sendNotification);
    pumpmessages();
    EXPECT_EQ(listener.events, 1);
}

TEST(GuiKnob, SetTipNullClearsTooltip)
{
    pkKnob knob;
    knob.setTip("Blend");
    EXPECT_EQ(knob.slider.getTooltip(), "Blend");
    // Passing a null text clears the tooltip rather than leaving the previous one in place.
    knob.setTip(nullptr);
    EXPECT_TRUE(knob.slider.getTooltip().isEmpty());
}

//==============================================================================
TEST(GuiMenu, ComboTextPlacementAndFont)
{
    // Both heights keep the label inset 21 pixels on the left, 9 on the right and 1 at top and
    // bottom. The font height is not simply proportional: 20 gives 14 and 10 gives 7.5.
    const struct {
        int width, height;
        juce::Rectangle<int> label;
        float font;
    } cases[] = {
        {173, 20, {21, 1, 143, 18}, 14.0f},
        {173, 10, {21, 1, 143, 8}, 7.5f},
    };
    for (const auto &c : cases) {
        pkMenu menu;
        menu.combo.setLookAndFeel(&menu.lookandfeel);
        menu.combo.setBounds(0, 0, c.width, c.height);
        // The combo's first child is expected to be its text label; the assert stops the case
        // before a null dereference.
        auto *label = dynamic_cast<juce::Label *>(menu.combo.getChildComponent(0));
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->getBounds(), c.label) << c.height;
        EXPECT_FLOAT_EQ(label->getFont().getHeight(), c.font) << c.height;
        // The look-and-feel's combo font must agree with the label's, so text is measured and
        // drawn at the same height.
        EXPECT_FLOAT_EQ(menu.lookandfeel.getComboBoxFont(menu.combo).getHeight(), c.font) << c.height;
    }
}

TEST(GuiMenu, ComboBoxDrawsNoBox)
{
    pkMenu menu;
    menu.combo.setLookAndFeel(&menu.lookandfeel);
    menu.combo.setBounds(0, 0, 173, 20);
    // With no items and nothing selected, the combo under this look-and-feel leaves every pixel
    // transparent.
    EXPECT_TRUE(inkBounds(paintComponent(menu.combo)).isEmpty());
}

TEST(GuiMenu, SeparatorLine)
{
    // For a 173-wide item, the line spans x 5 to 167, an inset of 5 on each side. It is one pixel
    // tall at half the height rounded to even.
    const struct {
        int height;
        juce::Rectangle<int> line;
    } cases[] = {
        {9, {5, 4, 163, 1}},
        {10, {5, 4, 163, 1}},  // 4.5 rounds to the even 4
        {12, {5, 6, 163, 1}},  // 5.5 rounds to the even 6
    };
    MenuLookAndFeelNormal lookandfeel;
    for (const auto &c : cases) {
        auto canvas = transparentCanvas(173, c.height);
        juce::Graphics g(canvas);
        // The third argument asks for a separator; no text, shortcut, icon or text colour is
        // passed.
        lookandfeel.drawPopupMenuItem(g, {0, 0, 173, c.height}, true, true, false, false, false, {}, {}, nullptr,
                                      nullptr);
        EXPECT_EQ(inkBounds(canvas), c.line) << c.height;
        // The line is translucent: its first pixel must have alpha 0x4c, not full opacity.
        EXPECT_EQ(canvas.getPixelAt(c.line.getX(), c.line.getY()).getAlpha(), 0x4c) << c.height;
    }
}

TEST(GuiMenu, PopupItemTextArea)
{
    MenuLookAndFeelNormal lookandfeel;
    const juce::Colour white(juce::Colours::white);
    // Each call paints a fresh active 173x18 item holding 30 W characters in white, varying only
    // the tick and highlight flags.
    auto item = [&](bool ticked, bool highlighted) {
        auto canvas = transparentCanvas(173, 18);
        juce::Graphics g(canvas);
        lookandfeel.drawPopupMenuItem(g, {0, 0, 173, 18}, false, true, highlighted, ticked, false,
                                      "WWWWWWWWWWWWWWWWWWWWWWWWWWWWWW", {}, nullptr, &white);
        return canvas;
    };

    // A text too long for the item fills the text area (22, 1, 142, 16) from
    // its left edge up to its right edge.
    const auto plain = item(false, false);
    const auto ink = inkBounds(plain);
    EXPECT_TRUE(juce::Rectangle<int>(22, 1, 142, 16).contains(ink)) << ink.toString();
    // Ink starting at x 22 or 23 shows the text is left-aligned against the area's edge, not
    // centred.
    EXPECT_LE(ink.getX(), 23);
    // Reaching 158 of the area's 164 right edge shows the long text spans almost the full width.
    EXPECT_GE(ink.getRight(), 158);

    // A ticked item looks exactly the same.
    const auto ticked = item(true, false);
    // ASSERT ends the test at the first differing pixel, so a tick mark produces one failure
    // message instead of thousands.
    for (int y = 0; y < 18; ++y)
        for (int x = 0; x < 173; ++x)
            ASSERT_EQ(ticked.getPixelAt(x, y), plain.getPixelAt(x, y)) << x << "," << y;

    // Highlighting fills the area less one pixel all round.
    EXPECT_EQ(inkBounds(item(false, true)), juce::Rectangle<int>(1, 1, 171, 16));
}

TEST(GuiMenu, SetValueSelectsByPositionWithoutEvent)
{
    // The value is cut to an item position. For example, 2.7 gives 2 and -0.5 gives 0, while -1
    // and 31 lie outside the 31 positions (0 to 30) and leave the selection where it was.
    const struct {
        float value;
        int selected;  // position afterwards; it starts at 5
    } cases[] = {{2.7f, 2}, {-0.5f, 0}, {-1.0f, 5}, {31.0f, 5}, {30.0f, 30}};

    pkMenu menu;
    // IDs run from 1 to 31, so positions 0 to 30 are all valid.
    for (int id = 1; id <= 31; ++id)
        menu.combo.addItem("   entry " + juce::String(id), id);
    CountingListener listener;
    menu.combo.addListener(&listener);

    for (const auto &c : cases) {
        // The silent reset to 5 before each case makes the "left alone" cases measurable.
        menu.combo.setSelectedItemIndex(5, juce::dontSendNotification);
        menu.setValue(c.value);
        pumpmessages();
        EXPECT_EQ(menu.combo.getSelectedItemIndex(), c.selected) << c.value;
        EXPECT_DOUBLE_EQ(menu.getValue(), c.selected) << c.value;
    }
    // No case may have notified a listener, even those that changed the selection.
    EXPECT_EQ(listener.events, 0);

    // A notifying change through the same pump is counted, which shows the zero above is genuine.
    menu.combo.setSelectedItemIndex(3, juce::sendNotification);
    pumpmessages();
    EXPECT_EQ(listener.events, 1);
}

TEST(GuiMenu, GetValueIsZeroWithoutSelection)
{
    pkMenu menu;
    menu.combo.addItem("   Mono", 1);
    // JUCE reports position -1 when nothing is selected, but getValue must still give 0.
    EXPECT_DOUBLE_EQ(menu.getValue(), 0.0);
}

//==============================================================================
TEST(GuiWrappers, TypeCodes)
{
    pkComponent component;
    pkComponentE link;
    pkKnob knob;
    pkMenu menu;
    pkButton button;
    pkView view(0, 0, 10, 10, {}, nullptr);

    const struct {
        pkControl *control;
        int type;
    } cases[] = {{&knob, 1}, {&menu, 2}, {&button, 3}, {&view, 6}, {&component, 0}, {&link, 0}};
    for (const auto &c : cases)
        EXPECT_EQ(c.control->getType(), c.type);
}

TEST(GuiView, BoundsFollowImageOrArguments)
{
    const struct {
        juce::Image image;
        int x, y, w, h;
        juce::Rectangle<int> bounds;
    } cases[] = {
        {juce::Image(juce::Image::ARGB, 144, 32, true), 227, 161, 0, 0, {227, 161, 144, 32}},
        {juce::Image(), 560, 0, 44, 24, {560, 0, 44, 24}},  // none, or one that failed to decode
    };
    for (const auto &c : cases) {
        pkView view(c.x, c.y, c.w, c.h, c.image, "");
        EXPECT_EQ(view.button.getBounds(), c.bounds);
    }
}

TEST(GuiView, TextAndColour)
{
    pkView label(560, 0, 44, 24, {}, "1.2");
    EXPECT_EQ(label.button.getButtonText(), "1.2");
    // Non-null text also sets the off-state text colour and installs the view's own look-and-feel.
    EXPECT_EQ(label.button.findColour(juce::TextButton::textColourOffId), juce::Colour(0xffbebebe));
    EXPECT_EQ(&label.button.getLookAndFeel(), &label.lookandfeel);

    pkView plain(0, 0, 10, 10, {}, nullptr);
    // A null text leaves the text colour unspecified, so the button falls back to look-and-feel
    // defaults.
    EXPECT_FALSE(plain.button.isColourSpecified(juce::TextButton::textColourOffId));
}

TEST(GuiView, SetValueIsStored)
{
    pkView view(0, 0, 10, 10, {}, nullptr);
    view.setValue(0.5f);
    EXPECT_DOUBLE_EQ(view.getValue(), 0.5);
}

// The source image's column c is coloured with red level c, so every view
// column tells which image column it shows.
TEST(GuiView, DrawsTheWindowPartInsideTheImage)
{
    const struct {
        int left;
        int firstColumn;  // image column drawn on view column 0
        int drawn;        // view columns drawn; the rest of 140 stay empty
    } cases[] = {{-4, 0, 136}, {60, 60, 140}, {61, 61, 139}};

    for (const auto &c : cases) {
        juce::Image image(juce::Image::RGB, 200, 4, true);
        for (int x = 0; x < 200; ++x)
            image.clear({x, 0, 1, 4}, juce::Colour(static_cast<juce::uint8>(x), 0, 0));
        pkView view(0, 0, 0, 0, image, "");
        // The arguments are window width, height, left and top in image pixels.
        view.setwindow(140, 4, c.left, 0);

        const auto canvas = paintComponent(view.button);
        EXPECT_EQ(inkBounds(canvas), juce::Rectangle<int>(0, 0, c.drawn, 4)) << c.left;
        for (int x = 0; x < c.drawn; ++x)
            ASSERT_EQ(canvas.getPixelAt(x, 2).getRed(), c.firstColumn + x) << c.left << " column " << x;
    }
}

// The window is given in the 100 % image's pixels: at scale 2 it covers
// twice as many of the image drawn at that scale (column c has red c / 2).
TEST(GuiView, DrawsTheWindowAtScale)
{
    // This image is the 200-column test image drawn at twice the size: each source column covers
    // two pixels.
    juce::Image image(juce::Image::RGB, 400, 8, true);
    for (int x = 0; x < 400; ++x)
        image.clear({x, 0, 1, 8}, juce::Colour(static_cast<juce::uint8>(x / 2), 0, 0));
    pkView view(0, 0, 0, 0, image, "");
    view.lookandfeel.scale = 2.0;
    view.button.setSize(280, 8);
    // At scale 2, a 140x4 window at left 60 covers 280x8 pixels starting at scaled column 120.
    // View column 0 therefore has red 60, the same image column as at scale 1.
    view.setwindow(140, 4, 60, 0);

    const auto canvas = paintComponent(view.button);
    EXPECT_EQ(inkBounds(canvas), juce::Rectangle<int>(0, 0, 280, 8));
    for (int x = 0; x < 280; ++x)
        ASSERT_EQ(canvas.getPixelAt(x, 4).getRed(), (120 + x) / 2) << x;
}

TEST(GuiView, DrawsNothingWhenInvisibleOrEmpty)
{
    pkView hidden(0, 0, 0, 0, juce::Image(juce::Image::RGB, 20, 4, true), "");
    // Opacity 0 must draw nothing, even though the image itself is opaque.
    hidden.lookandfeel.opacity = 0.0;
    EXPECT_TRUE(inkBounds(paintComponent(hidden.button)).isEmpty());

    pkView empty(0, 0, 20, 4, {}, "");
    EXPECT_TRUE(inkBounds(paintComponent(empty.button)).isEmpty());
}

//==============================================================================
// The tuner strip view of an open editor, on a started data model.
struct Tuner {
    // The model is started at 44.1 kHz before any tick reads its engines.
    Tuner() { proj.start(44100.0); }

    void tick(double frequency)
    {
        // The release store publishes the frequency the way the detector would, before the display
        // refresh reads it.
        proj.engines[0].detector.pitchfreq.store(frequency, std::memory_order_release);
        refreshpitchdisplay(proj, displaypos, display);
    }

    const ViewLookAndFeelNormal &window() const { return strip.lookandfeel; }

    pprojdata proj;
    // The strip's image has the notes artwork's 1820x28 size; a zero width and height make its
    // bounds follow the image.
    pkView strip{227, 161, 0, 0, juce::Image(juce::Image::RGB, 1820, 28, true), ""};
    pkView *display = &strip;
    // The display position carries from one tick to the next.
    double displaypos = 0.0;
};

TEST(GuiTuner, WindowFollowsPitch)
{
    const struct {
        double frequency;
        double displaypos;
        int left;
    } cases[] = {
        {440.0, 0, 2},      {880.0, 0, 2},           {27.5, 0, 2},
        {13.75, 0, 2},      {466.1637615, 140, 142}, {261.6255653, 420, 422},
        {1000.0, 309, 311}, {100.0, 1448, 1450},     {439.7459, 1678, 1680},
        {0.0, 0, 2},
    };
    Tuner tuner;
    for (const auto &c : cases) {
        // A nonsense window before each tick proves that each case's window comes from that tick,
        // not from the previous case.
        tuner.strip.setwindow(1, 1, -99, 7);
        tuner.tick(c.frequency);
        EXPECT_DOUBLE_EQ(tuner.displaypos, c.displaypos) << c.frequency;
        EXPECT_EQ(tuner.window().srcx, c.left) << c.frequency;
        EXPECT_EQ(tuner.window().srcy, 0) << c.frequency;
        EXPECT_EQ(tuner.window().srcwidth, 140) << c.frequency;
        EXPECT_EQ(tuner.window().srcheight, 28) << c.frequency;
    }
}

TEST(GuiTuner, NoDisplayParksOnceThenLeavesTheWindowAlone)
{
    Tuner tuner;
    tuner.tick(100.0);
    ASSERT_EQ(tuner.displaypos, 1448);
    // Setting the detect parameter to 1 makes the next tick park the display at 0 with the window
    // at left 2.
    tuner.proj.param(param_detect).ivalue.store(1);

    tuner.tick(1000.0);
    EXPECT_EQ(tuner.displaypos, 0);
    EXPECT_EQ(tuner.window().srcx, 2);
    EXPECT_EQ(tuner.window().srcy, 0);

    // After parking, ticks keep the position at 0 and no longer overwrite a window set by hand.
    tuner.strip.setwindow(140, 28, 77, 5);
    tuner.tick(1000.0);
    EXPECT_EQ(tuner.displaypos, 0);
    EXPECT_EQ(tuner.window().srcx, 77);
    EXPECT_EQ(tuner.window().srcy, 5);
}

TEST(GuiTuner, WithoutDisplayOnlyTracksPosition)
{
    Tuner tuner;
    // With no display, the tick must update the position without touching any view.
    tuner.display = nullptr;
    tuner.tick(1000.0);
    EXPECT_EQ(tuner.displaypos, 309);
}

//==============================================================================
TEST(GuiArtwork, SizesAndFormats)
{
    const struct {
        const char *name;
        const void *data;
        int size;
        int width, height;
        juce::Image::PixelFormat format;
    } cases[] = {
        {"panel", BinaryData::panel_png, BinaryData::panel_pngSize, 600, 400, juce::Image::RGB},
        {"knob", BinaryData::knob_png, BinaryData::knob_pngSize, 60, 5460, juce::Image::ARGB},
        {"notes", BinaryData::notes_png, BinaryData::notes_pngSize, 1820, 28, juce::Image::RGB},
        {"glass", BinaryData::glass_png, BinaryData::glass_pngSize, 144, 32, juce::Image::ARGB},
        {"voices", BinaryData::voices_png, BinaryData::voices_pngSize, 600, 260, juce::Image::RGB},
    };
    for (const auto &c : cases) {
        const auto image = decode(c.data, c.size);
        EXPECT_EQ(image.getWidth(), c.width) << c.name;
        EXPECT_EQ(image.getHeight(), c.height) << c.name;
        EXPECT_EQ(image.getFormat(), c.format) << c.name;
    }
}

TEST(GuiArtwork, NoteStripMarksAndTicks)
{
    const auto notes = decode(BinaryData::notes_png, BinaryData::notes_pngSize);
    auto lit = [&](int x, int y) { return notes.getPixelAt(x, y).getBrightness() > 0.3f; };

    // Each of the 13 semitone windows has a bright two-pixel mark at columns 69 and 70 of its 140,
    // in rows 19 to 27.
    for (int k = 0; k < 13; ++k)
        for (int y = 19; y < 28; ++y)
            for (const int x : {69 + 140 * k, 70 + 140 * k})
                EXPECT_GT(notes.getPixelAt(x, y).getBrightness(), 0.8f) << "note " << k << " at " << x << "," << y;

    for (int x = 0; x < notes.getWidth(); ++x) {
        EXPECT_FALSE(lit(x, 0) || lit(x, 1)) << x;  // the names keep to rows 2 to 17
        // A tick falls every 14 pixels, ten to a semitone, running from row 19 to row 27. Columns
        // 6 and 7 of each 14 hold shorter ticks that start a row lower.
        if (x % 14 == 0)
            EXPECT_TRUE(lit(x, 19) && lit(x, 27)) << x;
        if (x % 14 == 6 || x % 14 == 7) {
            EXPECT_FALSE(lit(x, 19)) << x;
            EXPECT_TRUE(lit(x, 20) && lit(x, 27)) << x;
        }
    }
}

TEST(GuiArtwork, GlassFrameAndMarker)
{
    const auto glass = decode(BinaryData::glass_png, BinaryData::glass_pngSize);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 144; ++x) {
            const auto pixel = glass.getPixelAt(x, y);
            // The outer 4 pixels are opaque frame. The marker is columns 71 and 72 from row 19
            // down, opaque at the top and fainter below row 24. The checked inner area must stay
            // mostly clear.
            const bool frame = y < 4 || y >= 28 || x < 4 || x >= 140;
            const bool marker = (x == 71 || x == 72) && y >= 19;
            if (frame)
                ASSERT_EQ(pixel.getAlpha(), 255) << x << "," << y;
            else if (marker)
                ASSERT_GT(pixel.getAlpha(), y < 24 ? 250 : 60) << x << "," << y;
            else if (y >= 8 && y < 24 && x >= 8 && x < 136)  // clear of the rounded inner corners
                ASSERT_LT(pixel.getAlpha(), 0x40) << x << "," << y;
        }
    for (int y = 19; y < 24; ++y)
        EXPECT_GT(glass.getPixelAt(71, y).getBrightness(), 0.9f) << y;
}

// Pointer angle, clockwise from straight up, from the white pixels of a frame.
double pointerAngle(const juce::Image &strip, int frame)
{
    // The near-white opaque pixels' offsets from the frame centre (30,30) are summed. With y
    // growing downward, atan2(sx, -sy) gives 0 for straight up and 90 for a pointer to the right.
    double sx = 0.0, sy = 0.0;
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 60; ++x) {
            const auto pixel = strip.getPixelAt(x, 60 * frame + y);
            if (pixel.getAlpha() == 255 && pixel.getRed() > 0xf8 && pixel.getGreen() > 0xf8 && pixel.getBlue() > 0xf8) {
                sx += x + 0.5 - 30.0;
                sy += y + 0.5 - 30.0;
            }
        }
    return std::atan2(sx, -sy) * 180.0 / juce::MathConstants<double>::pi;
}

TEST(GuiArtwork, KnobFrames)
{
    const auto strip = decode(BinaryData::knob_png, BinaryData::knob_pngSize);
    // All four corners of every 60x60 frame are transparent, so frames blend with the panel.
    for (int frame = 0; frame < 91; ++frame)
        for (const auto &corner : {juce::Point<int>(0, 0), {59, 0}, {0, 59}, {59, 59}})
            ASSERT_EQ(strip.getPixelAt(corner.x, 60 * frame + corner.y).getAlpha(), 0) << frame;

    // Frame 0 points to the lower left, 45 straight up, 90 to the lower right.
    const struct {
        int frame;
        double degrees;
    } cases[] = {{0, -135.0}, {45, 0.0}, {90, 135.0}};
    for (const auto &c : cases)
        EXPECT_NEAR(pointerAngle(strip, c.frame), c.degrees, 10.0) << c.frame;
}

}  // namespace
