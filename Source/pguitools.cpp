// SPDX-License-Identifier: AGPL-3.0-or-later
#include "pguitools.h"

#include "partwork.h"
#include "pprojdata/pprojdata.h"

#include <BinaryData.h>

#include <cmath>

namespace {

// A rectangle of the 100 % editor at scale, edge by edge, so neighbours stay
// neighbours.
juce::Rectangle<int> scaledrect(juce::Rectangle<int> r, double scale)
{
    return juce::Rectangle<int>::leftTopRightBottom(partwork::scaled(r.getX(), scale), partwork::scaled(r.getY(), scale),
                                                    partwork::scaled(r.getRight(), scale),
                                                    partwork::scaled(r.getBottom(), scale));
}

// A picture's place at scale; its size is the picture's own.
juce::Rectangle<int> placed(juce::Point<int> home, double scale, const juce::Image &image)
{
    return {partwork::scaled(home.x, scale), partwork::scaled(home.y, scale), image.getWidth(), image.getHeight()};
}

}  // namespace

//==============================================================================
int KnobLookAndFeelNormal::frameindex(int frames, float position)
{
    // 0.6 short of the full count, so the last frame is reached a little
    // before the end of the travel.
    return static_cast<int>((frames - 0.6) * static_cast<double>(position));
}

// Draws one frame of the film strip at the slider's top-left corner. The strip is already drawn at
// the editor's scale, so the frame is copied at its own size and the slider's width and height are
// not used.
void KnobLookAndFeelNormal::drawRotarySlider(juce::Graphics &g, int x, int y, int, int, float sliderPosProportional,
                                             float, float, juce::Slider &)
{
    // Before setscale has supplied a strip, the knob draws nothing.
    if (!strip.isValid())
        return;
    // Worked example with 64 frames: position 1.0 gives int(63.4) = 63, the last frame, and 0.5
    // gives int(31.7) = 31.
    const int frame = frameindex(frames, sliderPosProportional);
    const int width = strip.getWidth();
    // The source band starts frame × frameheight rows down the strip and is one frame tall. The
    // destination is the same size, so nothing is stretched.
    g.drawImage(strip, x, y, width, frameheight, 0, frame * frameheight, width, frameheight);
}

//==============================================================================
void MenuLookAndFeelNormal::drawPopupMenuItem(juce::Graphics &g, const juce::Rectangle<int> &area, bool isSeparator,
                                              bool isActive, bool isHighlighted, bool, bool hasSubMenu,
                                              const juce::String &text, const juce::String &shortcutKeyText,
                                              const juce::Drawable *, const juce::Colour *textColour)
{
    // A separator is a single 1-pixel line across the middle of the item, inset 5 scaled pixels at
    // each side and drawn in the text colour at partial alpha.
    if (isSeparator) {
        auto r = area.reduced(partwork::scaled(5, scale), 0);
        // Worked example: an area 9 pixels tall gives nearbyint(4.0) = 4, so the line lands on the
        // middle row of the nine.
        const int offset = static_cast<int>(std::nearbyint(0.5 * r.getHeight() - 0.5));
        r.removeFromTop(offset);
        g.setColour(findColour(juce::PopupMenu::textColourId).withAlpha(static_cast<juce::uint8>(0x4c)));
        g.fillRect(r.removeFromTop(1));
        return;
    }

    // A colour passed in by the menu item takes precedence over the look-and-feel's text colour.
    const auto colour = textColour != nullptr ? *textColour : findColour(juce::PopupMenu::textColourId);
    auto r = area.reduced(1);
    // Only active items get the highlight. Inactive items are drawn at half alpha whether or not
    // they are highlighted.
    if (isHighlighted && isActive) {
        g.setColour(findColour(juce::PopupMenu::highlightedBackgroundColourId));
        g.fillRect(r);
        g.setColour(findColour(juce::PopupMenu::highlightedTextColourId));
    } else {
        g.setColour(colour.withMultipliedAlpha(isActive ? 1.0f : 0.5f));
    }

    // The item text is 14 points times the scale, so 21 at 150 %.
    const juce::Font font(withDefaultMetrics(juce::FontOptions(static_cast<float>(14.0 * scale))));
    g.setFont(font);
    // The side inset is the smaller of 5 scaled pixels and a twentieth of the item's width, so
    // narrow menus are not starved of text room.
    r.reduce(juce::jmin(partwork::scaled(5, scale), area.getWidth() / 20), 0);

    // The tick and icon column stays empty: the menus show no ticks.
    r.removeFromLeft(r.getHeight());

    // The arrow's size comes from the popup font's ascent (17 × scale), not from the 14-point item
    // font. It is a right-pointing chevron, 0.6 of its height wide.
    if (hasSubMenu) {
        const float arrowHeight = 0.6f * getPopupMenuFont().getAscent();
        const auto x = static_cast<float>(r.removeFromRight(static_cast<int>(arrowHeight)).getX());
        const auto centre = static_cast<float>(r.getCentreY());
        juce::Path arrow;
        arrow.startNewSubPath(x, centre - 0.5f * arrowHeight);
        arrow.lineTo(x + 0.6f * arrowHeight, centre);
        arrow.lineTo(x, centre + 0.5f * arrowHeight);
        g.strokePath(arrow, juce::PathStrokeType(2.0f));
    }

    // This keeps a 3-scaled-pixel gap on the right. The item text is then fitted onto a single
    // line.
    r.removeFromRight(partwork::scaled(3, scale));
    g.drawFittedText(text, r, juce::Justification::centredLeft, 1);

    // The shortcut is drawn right-aligned in the same rectangle as the item text, in a font three
    // quarters the height and slightly narrowed.
    if (shortcutKeyText.isNotEmpty()) {
        auto shortcutFont = font;
        shortcutFont.setHeight(shortcutFont.getHeight() * 0.75f);
        shortcutFont.setHorizontalScale(0.95f);
        g.setFont(shortcutFont);
        g.drawText(shortcutKeyText, r, juce::Justification::centredRight, true);
    }
}

// Sizes the popup's items, which are as tall as the box's text.
juce::Font MenuLookAndFeelNormal::getPopupMenuFont()
{
    return withDefaultMetrics(juce::FontOptions(static_cast<float>(17.0 * scale)));
}

// The box, outline and arrow are painted on the panel.
void MenuLookAndFeelNormal::drawComboBox(juce::Graphics &, int, int, bool, int, int, int, int, juce::ComboBox &) {}

// The combo box font is the smaller of three quarters of the box height and 14 × scale. Worked
// example: a 16-pixel box at 100 % gets 12.
juce::Font MenuLookAndFeelNormal::getComboBoxFont(juce::ComboBox &box)
{
    return juce::Font(withDefaultMetrics(
        juce::FontOptions(juce::jmin(0.75f * static_cast<float>(box.getHeight()), static_cast<float>(14.0 * scale)))));
}

void MenuLookAndFeelNormal::positionComboBoxText(juce::ComboBox &box, juce::Label &label)
{
    // The text starts past the red marker the panel shows at the box's left.
    const auto px = [this](int length) { return partwork::scaled(length, scale); };
    // The label is inset 21 scaled pixels on the left, 9 on the right (30 − 21), and 1 at the top
    // and bottom.
    label.setBounds(px(21), px(1), box.getWidth() - px(30), box.getHeight() - px(2));
    label.setFont(getComboBoxFont(box));
}

//==============================================================================
void ButtonLookAndFeelNormal::drawButtonBackground(juce::Graphics &g, juce::Button &, const juce::Colour &, bool, bool)
{
    // The image is drawn unscaled at the button's origin, and the same picture is used for the
    // hover and pressed states.
    if (image.isValid())
        g.drawImageAt(image, 0, 0);
}

//==============================================================================
void ViewLookAndFeelNormal::drawButtonBackground(juce::Graphics &g, juce::Button &, const juce::Colour &, bool, bool)
{
    // The negated test also skips drawing when opacity is not a number.
    if (!image.isValid() || !(opacity > 0.0))
        return;
    g.setOpacity(static_cast<float>(opacity));
    // JUCE clips the window to the image and draws what remains from the
    // origin, so a window hanging off the image leaves its far edge empty.
    const auto px = [this](int length) { return partwork::scaled(length, scale); };
    // Both the window and its destination are converted to scaled pixels. Worked example: a 140 ×
    // 28 window at 150 % becomes 210 × 42, drawn at the same size it is read.
    g.drawImage(image, 0, 0, px(srcwidth), px(srcheight), px(srcx), px(srcy), px(srcwidth), px(srcheight));
}

// The button font is the smaller of 16 × scale and 0.6 of the button's height.
juce::Font ViewLookAndFeelNormal::getTextButtonFont(juce::TextButton &, int buttonHeight)
{
    return withDefaultMetrics(
        juce::FontOptions(juce::jmin(static_cast<float>(16.0 * scale), static_cast<float>(buttonHeight) * 0.6f)));
}

//==============================================================================
void pkKnob::setValue(float v) { slider.setValue(v, juce::dontSendNotification); }
double pkKnob::getValue() { return slider.getValue(); }
void pkKnob::setTip(const char *text) { slider.setTooltip(juce::String(text)); }

// A non-null strip replaces the look-and-feel's copy and fixes the frame height. Because of the
// integer division, frames must already be non-zero at this point.
void pkKnob::setscale(double scale)
{
    if (strip != nullptr) {
        lookandfeel.strip = *strip;
        lookandfeel.frameheight = strip->getHeight() / lookandfeel.frames;
    }
    // The slider takes the scaled home position, the strip's width and one frame's height. With no
    // new strip, the previous strip and frame height are kept.
    slider.setBounds(placed(home, scale, lookandfeel.strip).withHeight(lookandfeel.frameheight));
}

void pkMenu::setValue(float v)
{
    // Casting to unsigned rejects negative values and values at or past the item count in a single
    // comparison. For example, −1 becomes a huge unsigned number and leaves the selection
    // unchanged.
    const int position = static_cast<int>(v);
    if (static_cast<unsigned>(position) < static_cast<unsigned>(combo.getNumItems()))
        combo.setSelectedId(combo.getItemId(position), juce::dontSendNotification);
}

// When nothing is selected the index is −1, which is reported as item 0.
double pkMenu::getValue() { return juce::jmax(0, combo.getSelectedItemIndex()); }
void pkMenu::setTip(const char *text) { combo.setTooltip(juce::String(text)); }

void pkMenu::setscale(double scale)
{
    // The scale must be stored before setBounds, because the resize positions the text using the
    // font from this scale.
    lookandfeel.scale = scale;
    combo.setBounds(scaledrect(home, scale));  // places its text in the new font too
}

double pkButton::getValue() { return button.getState(); }
void pkButton::setTip(const char *text) { button.setTooltip(juce::String(text)); }
// Only the bounds change here; the look-and-feel's image is left as it was.
void pkButton::setscale(double scale) { button.setBounds(scaledrect(home, scale)); }

pkView::pkView(int x, int y, int w, int h, const juce::Image &image, const char *text)
{
    // The window starts as the whole image at its origin, measured in the image's own pixels.
    lookandfeel.image = image;
    lookandfeel.srcwidth = image.getWidth();
    lookandfeel.srcheight = image.getHeight();
    button.setLookAndFeel(&lookandfeel);
    if (text != nullptr) {
        button.setButtonText(juce::String(text));  // repaints only when the text changes
        // Text set on the view is drawn in a fixed light grey.
        button.setColour(juce::TextButton::textColourOffId, juce::Colour(0xffbebebe));
    }
    home = image.isValid() ? juce::Rectangle<int>(x, y, lookandfeel.srcwidth, lookandfeel.srcheight)
                           : juce::Rectangle<int>(x, y, w, h);
    // These are 100 % bounds, in place until the first call to setscale.
    button.setBounds(home);
}

void pkView::setTip(const char *text) { button.setTooltip(juce::String(text)); }

void pkView::setscale(double scale)
{
    lookandfeel.scale = scale;
    // With a picture, the scaled image replaces the drawn one and sets the size. The window stays
    // in 100 % pixels and is scaled while drawing.
    if (picture != nullptr) {
        lookandfeel.image = *picture;
        button.setBounds(placed(home.getPosition(), scale, *picture));
    } else {
        button.setBounds(scaledrect(home, scale));
    }
    // The repaint is needed because the image or scale may have changed even when the bounds stay
    // the same.
    button.repaint();
}

// The window is given in 100 % image pixels, which drawButtonBackground scales.
void pkView::setwindow(int width, int height, int left, int top)
{
    lookandfeel.srcwidth = width;
    lookandfeel.srcheight = height;
    lookandfeel.srcx = left;
    lookandfeel.srcy = top;
    button.repaint();
}

//==============================================================================
void refreshpitchdisplay(const pprojdata &proj, double &displaypos, pkView *display)
{
    int left = 2;  // where the window rests: on the first A
    // While param_detect reads 1, the window is parked at the first A. The early return avoids
    // repainting a display that is already parked.
    if (proj.param(param_detect).getivalue() == 1) {
        if (juce::exactlyEqual(displaypos, 0.0))
            return;  // parked already
        displaypos = 0.0;
    } else {
        // The acquire load pairs with the detector's release store of pitchfreq.
        const double frequency = proj.engines[0].detector.pitchfreq.load(std::memory_order_acquire);
        // Single precision keeps exact semitones (466.16 Hz) from landing
        // one pixel short.
        const double octaves = static_cast<float>(pdetector::octaves(frequency));
        double whole = 0.0;
        // Only the position within the octave matters: 12 semitones × 140 px gives 1680. Worked
        // example: 466.16 Hz is about 5.0833 octaves, so the fraction × 1680 is 140 and left comes
        // out at 142.
        const double fraction = std::modf(octaves, &whole);
        displaypos = std::trunc(fraction * 1680.0);  // 140 px per semitone
        left = static_cast<int>(displaypos + 2.0);
    }
    // displaypos is updated even when there is no view to move.
    if (display != nullptr)
        display->setwindow(140, 28, left, 0);
}

//==============================================================================
const partimages::set &partimages::embedded()
{
    // The images are loaded on first use; a valid panel marks the whole set as loaded.
    if (!original.panel.isValid()) {
        // Through the cache, which shares their pixels with every instance.
        auto load = [](const char *data, int size) { return juce::ImageCache::getFromMemory(data, size); };
        original = {load(BinaryData::panel_png, BinaryData::panel_pngSize),
                    load(BinaryData::knob_png, BinaryData::knob_pngSize),
                    load(BinaryData::notes_png, BinaryData::notes_pngSize),
                    load(BinaryData::glass_png, BinaryData::glass_pngSize),
                    load(BinaryData::voices_png, BinaryData::voices_pngSize)};
    }
    return original;
}

void partimages::drawat(int newpercent)
{
    // Because percent starts at 0, the first call always draws. Repeated sizes redraw nothing.
    if (newpercent == percent)
        return;
    percent = newpercent;
    // At 100 %, the current set shares the embedded images instead of redrawing them.
    if (percent == 100) {
        current = embedded();
        return;
    }
    // Worked example: 150 gives 1.5, and each picture is drawn afresh at that scale.
    const double scale = percent / 100.0;
    current = {partwork::panel(scale), partwork::knobstrip(scale), partwork::notestrip(scale), partwork::glass(scale),
               partwork::voices(scale)};
}
