// SPDX-License-Identifier: AGPL-3.0-or-later
// The editor's drawing: look-and-feels that paint the embedded artwork, the
// knob, menu, button and view wrappers, and the tuner display.
#pragma once

#include "pcontroller.h"

#include <juce_gui_basics/juce_gui_basics.h>

class pprojdata;

// Knobs are frames cut from a pre-rendered film strip.
class KnobLookAndFeelNormal : public juce::LookAndFeel_V4 {
public:
    void drawRotarySlider(juce::Graphics &g, int x, int y, int width, int height, float sliderPosProportional,
                          float rotaryStartAngle, float rotaryEndAngle, juce::Slider &slider) override;

    // Frame shown for a knob position 0..1.
    static int frameindex(int frames, float position);

    juce::Image strip;
    int32_t frames = 0;
    int32_t frameheight = 70;
};

// Menus draw only their text: the boxes are painted on the panel. Their
// text, and their popups, grow with the editor.
class MenuLookAndFeelNormal : public juce::LookAndFeel_V4 {
public:
    juce::Font getPopupMenuFont() override;
    void drawPopupMenuItem(juce::Graphics &g, const juce::Rectangle<int> &area, bool isSeparator, bool isActive,
                           bool isHighlighted, bool isTicked, bool hasSubMenu, const juce::String &text,
                           const juce::String &shortcutKeyText, const juce::Drawable *icon,
                           const juce::Colour *textColour) override;
    void drawComboBox(juce::Graphics &g, int width, int height, bool isButtonDown, int buttonX, int buttonY,
                      int buttonW, int buttonH, juce::ComboBox &box) override;
    juce::Font getComboBoxFont(juce::ComboBox &box) override;
    void positionComboBoxText(juce::ComboBox &box, juce::Label &label) override;

    double scale = 1.0;
};

class ButtonLookAndFeelNormal : public juce::LookAndFeel_V4 {
public:
    void drawButtonBackground(juce::Graphics &g, juce::Button &button, const juce::Colour &backgroundColour,
                              bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    juce::Image image;
};

// Draws a window (the source rectangle) of its image. The window is given
// in the 100 % image's pixels; the image is drawn at scale.
class ViewLookAndFeelNormal : public juce::LookAndFeel_V4 {
public:
    void drawButtonBackground(juce::Graphics &g, juce::Button &button, const juce::Colour &backgroundColour,
                              bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    juce::Font getTextButtonFont(juce::TextButton &button, int buttonHeight) override;

    double opacity = 1.0;
    double scale = 1.0;
    juce::Image image;
    int32_t srcwidth = 0;
    int32_t srcheight = 0;
    int32_t srcx = 0;
    int32_t srcy = 0;
};

// The wrappers own their look-and-feel first and their component second, so
// the component goes before the look-and-feel that draws it.
class pkKnob : public pkControl {
public:
    void setValue(float v) override;
    double getValue() override;
    int getType() override { return pktype_knob; }
    void setTip(const char *text) override;
    void setscale(double scale) override;

    KnobLookAndFeelNormal lookandfeel;
    juce::Slider slider;
    juce::Point<int> home;                // its place in the 100 % editor
    const juce::Image *strip = nullptr;  // the film strip at the current scale
};

class pkMenu : public pkControl {
public:
    void setValue(float v) override;
    double getValue() override;
    int getType() override { return pktype_menu; }
    void setTip(const char *text) override;
    void setscale(double scale) override;

    MenuLookAndFeelNormal lookandfeel;
    juce::ComboBox combo;
    juce::Rectangle<int> home;
};

class pkButton : public pkControl {
public:
    void setValue(float) override {}
    double getValue() override;
    int getType() override { return pktype_button; }
    void setTip(const char *text) override;
    void setscale(double scale) override;

    ButtonLookAndFeelNormal lookandfeel;
    juce::TextButton button;
    juce::Rectangle<int> home;
};

// A picture (or a window into one) on a button that sends nothing.
class pkView : public pkControl {
public:
    // Sized to the image when there is one, else to w x h.
    pkView(int x, int y, int w, int h, const juce::Image &image, const char *text);

    void setValue(float v) override { lastvalue = v; }
    double getValue() override { return lastvalue; }
    int getType() override { return pktype_view; }
    void setTip(const char *text) override;
    void setscale(double scale) override;

    void setwindow(int width, int height, int left, int top);

    ViewLookAndFeelNormal lookandfeel;
    juce::TextButton button;
    double lastvalue = 0.0;
    juce::Rectangle<int> home;
    const juce::Image *picture = nullptr;  // its image at the current scale, if it shows one
};

// The editor's pictures: the embedded ones, which set each control's 100 %
// size, and the ones at the editor's current size (the embedded ones at
// 100 %, drawn afresh at any other).
struct partimages {
    struct set {
        juce::Image panel, knob, notes, glass, voices;
    };
    const set &embedded();
    // Draws the current pictures when the size changed.
    void drawat(int newpercent);

    set current;
    int percent = 0;

private:
    set original;
};

// The tuner: moves the strip view's window with the first engine's pitch.
void refreshpitchdisplay(const pprojdata &proj, double &displaypos, pkView *display);
