// SPDX-License-Identifier: AGPL-3.0-or-later
#include "partwork.h"

#include "editorlayout.h"

#include <cmath>

namespace {

using juce::Colour;
using juce::Graphics;
using juce::Image;
using juce::Path;
using juce::Rectangle;

constexpr float pi = juce::MathConstants<float>::pi;

// A blank picture of width x height at scale, and its drawing context in the
// 100 % picture's units (scale 1 adds no transform, so those pixels are the
// files' own).
Image blank(Image::PixelFormat format, int width, int height, double scale)
{
    return {format, partwork::scaled(width, scale), partwork::scaled(height, scale), true};
}

void drawinunits(Graphics &g, const Image &image, int width, int height)
{
    g.addTransform(juce::AffineTransform::scale(static_cast<float>(image.getWidth()) / static_cast<float>(width),
                                                static_cast<float>(image.getHeight()) / static_cast<float>(height)));
}

// Palette shared by all images, so the knobs, the tuner and the panel match.
const Colour casingTop{0xffc2171d};
const Colour casingBottom{0xff8a0c10};
const Colour recessDark{0xff0b0b0c};
const Colour printWhite{0xfff4f1ee};
const Colour ledRed{0xffff3b2a};

juce::Font uiFont(float height, int style = juce::Font::bold)
{
    return juce::Font(juce::FontOptions("DejaVu Sans", height, style));
}

// Clockwise from 12 o'clock, as JUCE measures arcs.
juce::Point<float> polar(juce::Point<float> centre, float radius, float angle)
{
    return centre.getPointOnCircumference(radius, angle);
}

// Text printed on the casing: a faint dark offset underneath lifts it off the
// paint the way silk-screened lettering catches light.
void printText(Graphics &g, const juce::String &text, Rectangle<float> area, const juce::Font &font, Colour colour,
               juce::Justification justification = juce::Justification::centred)
{
    g.setFont(font);
    g.setColour(Colour(0x80000000));
    g.drawText(text, area.translated(0.0f, 1.0f), justification, false);
    g.setColour(colour);
    g.drawText(text, area, justification, false);
}

// A recessed dark area: shadow falls in from the top edge, the bottom edge
// catches light.
void recess(Graphics &g, Rectangle<float> area, float corner, Colour fill)
{
    g.setColour(Colour(0x40ffffff));
    g.fillRoundedRectangle(area.translated(0.0f, 1.0f), corner);
    g.setColour(Colour(0xff000000));
    g.fillRoundedRectangle(area, corner);

    g.setGradientFill(juce::ColourGradient(fill.darker(0.4f), 0.0f, area.getY(), fill.brighter(0.15f), 0.0f,
                                           area.getBottom(), false));
    g.fillRoundedRectangle(area.reduced(1.0f), juce::jmax(0.0f, corner - 1.0f));

    juce::Graphics::ScopedSaveState clip(g);
    Path inside;
    inside.addRoundedRectangle(area.reduced(1.0f), juce::jmax(0.0f, corner - 1.0f));
    g.reduceClipRegion(inside);
    g.setGradientFill(juce::ColourGradient(Colour(0x90000000), 0.0f, area.getY() + 1.0f, Colour(0x00000000), 0.0f,
                                           area.getY() + 6.0f, false));
    g.fillRect(area);
}

// Downward triangle marking where a menu opens.
void menuMarker(Graphics &g, float left, float centreY)
{
    Path triangle;
    triangle.addTriangle(left, centreY - 3.0f, left + 8.0f, centreY - 3.0f, left + 4.0f, centreY + 3.0f);
    g.setColour(ledRed.darker(0.6f));
    g.fillPath(triangle, juce::AffineTransform::translation(0.0f, 1.0f));
    g.setColour(ledRed);
    g.fillPath(triangle);
}

void screw(Graphics &g, juce::Point<float> centre, float radius, float slotAngle)
{
    const auto head = Rectangle<float>(2.0f * radius, 2.0f * radius).withCentre(centre);
    g.setColour(Colour(0x70000000));
    g.fillEllipse(head.expanded(1.5f).translated(0.0f, 1.0f));

    g.setGradientFill(juce::ColourGradient(Colour(0xffeeeeee), head.getX(), head.getY(), Colour(0xff5c5c5c),
                                           head.getRight(), head.getBottom(), false));
    g.fillEllipse(head);
    g.setGradientFill(juce::ColourGradient(Colour(0xff9a9a9a), head.getX(), head.getY(), Colour(0xffd8d8d8),
                                           head.getRight(), head.getBottom(), false));
    g.fillEllipse(head.reduced(1.5f));

    // Cross recess, dark with a lit lower flank.
    for (const float angle : {slotAngle, slotAngle + 0.5f * pi}) {
        Path slot;
        slot.addRoundedRectangle(-radius * 0.72f, -1.1f, radius * 1.44f, 2.2f, 1.0f);
        const auto place = juce::AffineTransform::rotation(angle).translated(centre);
        g.setColour(Colour(0x90ffffff));
        g.fillPath(slot, place.translated(0.0f, 0.8f));
        g.setColour(Colour(0xff262626));
        g.fillPath(slot, place);
    }
}

//==============================================================================
// Panel: laid out under the controls' places (Source/editorlayout.h).

juce::Point<float> at(editorlayout::position p) { return {static_cast<float>(p.x), static_cast<float>(p.y)}; }
Rectangle<float> over(editorlayout::area a)
{
    return {static_cast<float>(a.x), static_cast<float>(a.y), static_cast<float>(a.width),
            static_cast<float>(a.height)};
}
// The box painted under a menu this wide.
float boxwidth(int menuwidth) { return static_cast<float>(menuwidth - editorlayout::boxshort); }

constexpr float knobSize = 60.0f;
constexpr editorlayout::position bottomMenus[] = {editorlayout::transient, editorlayout::monostereo,
                                                  editorlayout::detect, editorlayout::function};
const char *const bottomMenuLabels[] = {"TRANSIENT", "MONO / STEREO", "DETECT", "FUNCTION"};
constexpr float markerInset = 7.0f;  // menus start their text 21 px in, past the marker

void drawCasing(Graphics &g)
{
    const Rectangle<float> casing(2.0f, 2.0f, 596.0f, 396.0f);
    constexpr float corner = 18.0f;

    g.setColour(Colour(0xff3a0406));
    g.fillRoundedRectangle(casing, corner);
    g.setGradientFill(
        juce::ColourGradient(casingTop, 0.0f, casing.getY(), casingBottom, 0.0f, casing.getBottom(), false));
    g.fillRoundedRectangle(casing.reduced(1.0f), corner - 1.0f);

    // Soft sheen across the upper half, as from a light above the unit.
    g.setGradientFill(
        juce::ColourGradient(Colour(0x24ffffff), 0.0f, casing.getY(), Colour(0x00ffffff), 0.0f, 170.0f, false));
    g.fillRoundedRectangle(casing.reduced(1.0f), corner - 1.0f);

    // Bevelled rim, catching the light along the top.
    g.setGradientFill(juce::ColourGradient(Colour(0x70ffffff), 0.0f, casing.getY(), Colour(0x00ffffff), 0.0f,
                                           casing.getCentreY(), false));
    g.drawRoundedRectangle(casing.reduced(2.0f), corner - 2.0f, 1.2f);
}

void drawBadge(Graphics &g)
{
    // The maker's badge, inside the web link's hotspot.
    const Rectangle<float> badge = over(editorlayout::weblink).reduced(6.0f, 4.0f);
    g.setColour(Colour(0x66000000));
    g.fillRoundedRectangle(badge.translated(0.0f, 1.5f), 6.0f);
    g.setGradientFill(juce::ColourGradient(Colour(0xff2a2a2c), 0.0f, badge.getY(), Colour(0xff0e0e10), 0.0f,
                                           badge.getBottom(), false));
    g.fillRoundedRectangle(badge, 6.0f);
    g.setGradientFill(juce::ColourGradient(Colour(0xffd9d9d9), 0.0f, badge.getY(), Colour(0xff6d6d6d), 0.0f,
                                           badge.getBottom(), false));
    g.drawRoundedRectangle(badge.reduced(0.75f), 5.5f, 1.5f);

    g.setColour(printWhite);
    g.setFont(juce::Font(juce::FontOptions("DejaVu Serif", 17.0f, juce::Font::bold | juce::Font::italic)));
    g.drawText("Brenmoor", badge.translated(0.0f, -0.5f), juce::Justification::centred, false);
}

void drawTitle(Graphics &g)
{
    const Rectangle<float> name(150.0f, 78.0f, 300.0f, 42.0f);
    const auto nameFont = uiFont(38.0f).withExtraKerningFactor(0.04f);
    g.setFont(nameFont);
    g.setColour(Colour(0x66000000));
    g.drawText("Mirovane", name.translated(0.0f, 2.0f), juce::Justification::centred, false);
    g.setColour(printWhite);
    g.drawText("Mirovane", name, juce::Justification::centred, false);

    printText(g, "HARMONIZER & PITCH SHIFTER", {150.0f, 121.0f, 300.0f, 14.0f},
              uiFont(10.0f).withExtraKerningFactor(0.2f), Colour(0xffffd6d2));
}

void drawKnobSeat(Graphics &g, juce::Point<float> topLeft, const char *name, const char *low, const char *high)
{
    if (low == nullptr)
        low = "";
    if (high == nullptr)
        high = "";
    const auto centre = topLeft + juce::Point<float>(0.5f * knobSize, 0.5f * knobSize);

    // A shadow ring that seats the knob in the casing.
    Path seat;
    seat.addEllipse(Rectangle<float>(62.0f, 62.0f).withCentre(centre.translated(0.0f, 1.5f)));
    juce::DropShadow(Colour(0x90000000), 6, {0, 2}).drawForPath(g, seat);

    printText(g, name, {centre.x - 40.0f, topLeft.y + 66.0f, 80.0f, 16.0f}, uiFont(13.0f), printWhite);
    const auto small = uiFont(10.0f);
    printText(g, low, {centre.x - 50.0f, topLeft.y + 54.0f, 28.0f, 12.0f}, small, printWhite);
    printText(g, high, {centre.x + 22.0f, topLeft.y + 54.0f, 28.0f, 12.0f}, small, printWhite);
}

void drawMenuBox(Graphics &g, juce::Point<float> topLeft, const char *name,
                 float width = boxwidth(editorlayout::menuwidth))
{
    const Rectangle<float> box(topLeft.x, topLeft.y, width, 20.0f);
    printText(g, name, {box.getX(), box.getY() - 17.0f, box.getWidth(), 15.0f}, uiFont(13.0f), printWhite);
    recess(g, box, 4.0f, Colour(0xff1b1b1d));
    menuMarker(g, box.getX() + markerInset, box.getCentreY());
}

// A menu under another, its label in small print above its box.
void drawSmallMenuBox(Graphics &g, juce::Point<float> topLeft, const char *label,
                      float width = boxwidth(editorlayout::menuwidth))
{
    const Rectangle<float> box(topLeft.x, topLeft.y, width, 20.0f);
    printText(g, label, {box.getX() + markerInset, box.getY() - 13.0f, box.getWidth() - markerInset, 12.0f},
              uiFont(9.0f).withExtraKerningFactor(0.12f), printWhite, juce::Justification::centredLeft);
    recess(g, box, 4.0f, Colour(0xff1b1b1d));
    menuMarker(g, box.getX() + markerInset, box.getCentreY());
}

void drawTunerWindow(Graphics &g)
{
    // A bezel around the tuner's glass.
    recess(g, over(editorlayout::tuner).expanded(3.0f), 6.0f, recessDark);
}

void drawGrille(Graphics &g)
{
    // From below the Voice menu down to the bottom labels, short of the
    // Range menu and the Humanize knob.
    const Rectangle<float> band(14.0f, 261.0f, 366.0f, 97.0f);
    recess(g, band, 9.0f, Colour(0xff161618));

    // Vent slots between two mounting screws: each a dark cut whose lower
    // right flank catches the light.
    constexpr float slotWidth = 4.0f;
    constexpr float pitch = 10.0f;
    const auto vents = band.reduced(34.0f, 14.0f);
    for (float x = vents.getX(); x + slotWidth <= vents.getRight(); x += pitch) {
        const Rectangle<float> slot(x, vents.getY(), slotWidth, vents.getHeight());
        g.setColour(Colour(0xff303034));
        g.fillRoundedRectangle(slot.translated(0.8f, 0.8f), 2.0f);
        g.setGradientFill(juce::ColourGradient(Colour(0xff000000), 0.0f, slot.getY(), Colour(0xff0a0a0b), 0.0f,
                                               slot.getBottom(), false));
        g.fillRoundedRectangle(slot, 2.0f);
    }
    screw(g, {band.getX() + 17.0f, band.getCentreY()}, 6.0f, 0.2f);
    screw(g, {band.getRight() - 17.0f, band.getCentreY()}, 6.0f, -0.4f);
}

void drawBottomStrip(Graphics &g)
{
    const auto labelFont = uiFont(9.0f).withExtraKerningFactor(0.12f);
    for (size_t i = 0; i < std::size(bottomMenus); ++i)
        printText(g, bottomMenuLabels[i], {at(bottomMenus[i]).x + markerInset, 363.0f, 120.0f, 12.0f}, labelFont,
                  printWhite, juce::Justification::centredLeft);

    g.setColour(Colour(0xff050505));
    g.fillRect(0.0f, 377.0f, 600.0f, 23.0f);
    g.setColour(Colour(0xff000000));
    g.fillRect(0.0f, 377.0f, 600.0f, 1.0f);
    g.setColour(Colour(0x30ffffff));
    g.fillRect(0.0f, 378.0f, 600.0f, 1.0f);

    for (const editorlayout::position menu : bottomMenus)
        menuMarker(g, at(menu).x + markerInset, at(menu).y + 10.0f);
}

Image drawPanel(double scale)
{
    Image panel = blank(Image::RGB, editorlayout::width, editorlayout::panelheight, scale);
    Graphics g(panel);
    g.fillAll(juce::Colours::black);
    drawinunits(g, panel, editorlayout::width, editorlayout::panelheight);

    drawCasing(g);
    screw(g, {26.0f, 30.0f}, 8.5f, 0.35f);
    screw(g, {574.0f, 30.0f}, 8.5f, -0.55f);
    drawBadge(g);
    drawTitle(g);
    drawKnobSeat(g, at(editorlayout::blend), "Blend", "Dry", "Wet");
    drawKnobSeat(g, at(editorlayout::detune), "Detune", "-1", "+1");
    drawKnobSeat(g, at(editorlayout::humanize), "Humanize", "0", "100");
    drawMenuBox(g, at(editorlayout::pitch), "Pitch");
    drawMenuBox(g, at(editorlayout::key), "Key");
    drawMenuBox(g, at(editorlayout::voice), "Voice");
    drawSmallMenuBox(g, at(editorlayout::latency), "LATENCY");
    drawSmallMenuBox(g, at(editorlayout::voicing), "KEYBOARD VOICING", boxwidth(editorlayout::voicingwidth));
    drawSmallMenuBox(g, at(editorlayout::range), "RANGE", boxwidth(editorlayout::rangewidth));
    drawTunerWindow(g);
    drawGrille(g);
    drawBottomStrip(g);
    return panel;
}

//==============================================================================
// Voices: the tray under the panel with a column for each voice: its
// interval (voice 1's is the panel's Pitch), its level and its pan, and
// under them its formant.

Image drawVoices(double scale)
{
    Image tray = blank(Image::RGB, editorlayout::width, editorlayout::trayheight, scale);
    Graphics g(tray);
    g.fillAll(juce::Colours::black);
    drawinunits(g, tray, editorlayout::width, editorlayout::trayheight);

    // The same casing, its top hidden under the panel's bottom strip.
    const Rectangle<float> casing(2.0f, -20.0f, 596.0f, 278.0f);
    constexpr float corner = 18.0f;
    g.setColour(Colour(0xff3a0406));
    g.fillRoundedRectangle(casing, corner);
    g.setGradientFill(juce::ColourGradient(casingBottom.brighter(0.25f), 0.0f, 0.0f, casingBottom, 0.0f,
                                           casing.getBottom(), false));
    g.fillRoundedRectangle(casing.reduced(1.0f), corner - 1.0f);

    const auto headFont = uiFont(10.0f).withExtraKerningFactor(0.2f);
    const auto smallFont = uiFont(9.0f).withExtraKerningFactor(0.12f);
    const float voiceColumn = static_cast<float>(editorlayout::voicecolumn);
    const juce::Point<float> menu = at(editorlayout::voiceinterval), level = at(editorlayout::voicelevel),
                             pan = at(editorlayout::voicepan), formant = at(editorlayout::voiceformant);
    for (int k = 0; k < 4; ++k) {
        const float x = k * voiceColumn;
        if (k > 0) {
            // A groove between the columns.
            g.setColour(Colour(0x50000000));
            g.fillRect(x - 1.0f, 10.0f, 1.0f, 240.0f);
            g.setColour(Colour(0x28ffffff));
            g.fillRect(x, 10.0f, 1.0f, 240.0f);
        }
        printText(g, "VOICE " + juce::String(k + 1), {x, 6.0f, voiceColumn, 14.0f}, headFont, printWhite);
        if (k == 0)
            printText(g, "INTERVAL: PITCH", {x, menu.y + 3.0f, voiceColumn, 14.0f}, smallFont, Colour(0xffffd6d2));
        else
            drawMenuBox(g, menu.translated(x, 0.0f), "Interval", boxwidth(editorlayout::voicemenuwidth));
        drawKnobSeat(g, level.translated(x, 0.0f), "Level", nullptr, nullptr);
        drawKnobSeat(g, pan.translated(x, 0.0f), "Pan", nullptr, nullptr);
        printText(g, "L", {x + pan.x - 5.0f, pan.y + 56.0f, 10.0f, 12.0f}, smallFont, printWhite);
        printText(g, "R", {x + pan.x + knobSize - 5.0f, pan.y + 56.0f, 10.0f, 12.0f}, smallFont, printWhite);
        drawKnobSeat(g, formant.translated(x, 0.0f), "Formant", "-12", "+12");
    }
    return tray;
}

//==============================================================================
// Knob: 91 frames of 60 x 60, the pointer turning clockwise through 270
// degrees from frame 0 (lower left) to frame 90 (lower right).

constexpr int knobFrames = 91;
constexpr float sweepStart = -0.75f * pi;
constexpr float sweepEnd = 0.75f * pi;
constexpr int ringSegments = 27;  // 10 degrees each; the middle one is the top marker

void drawKnobFrame(Graphics &g, juce::Point<float> centre, float angle)
{
    // Black bezel carrying the segment ring.
    g.setColour(Colour(0xff060606));
    g.fillEllipse(Rectangle<float>(59.0f, 59.0f).withCentre(centre));
    g.setColour(Colour(0x30ffffff));
    g.drawEllipse(Rectangle<float>(57.6f, 57.6f).withCentre(centre), 0.8f);

    constexpr float segment = (sweepEnd - sweepStart) / ringSegments;
    constexpr float halfGap = juce::degreesToRadians(1.25f);
    const juce::PathStrokeType stroke(3.6f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt);
    for (int i = 0; i < ringSegments; ++i) {
        const float from = sweepStart + static_cast<float>(i) * segment;
        if (i == ringSegments / 2) {
            Path marker;
            marker.addTriangle(polar(centre, 27.5f, -0.07f), polar(centre, 27.5f, 0.07f), polar(centre, 23.0f, 0.0f));
            g.setColour(Colour(0xfff2f2f2));
            g.fillPath(marker);
            continue;
        }
        Path piece;
        piece.addCentredArc(centre.x, centre.y, 25.5f, 25.5f, 0.0f, from + halfGap, from + segment - halfGap, true);
        g.setColour(Colour(0xffbdbdbd));
        g.strokePath(piece, stroke);

        // The lit part of the ring grows continuously with the knob.
        const float lit = juce::jlimit(0.0f, 1.0f, (angle - from) / segment);
        if (lit > 0.0f) {
            juce::Graphics::ScopedSaveState clip(g);
            Path sector;
            sector.addPieSegment(Rectangle<float>(60.0f, 60.0f).withCentre(centre), from, from + lit * segment, 0.0f);
            g.reduceClipRegion(sector);
            g.setColour(ledRed);
            g.strokePath(piece, stroke);
        }
    }

    // Drop shadow of the knob body on the bezel.
    g.setColour(Colour(0xa0000000));
    g.fillEllipse(Rectangle<float>(44.0f, 44.0f).withCentre(centre.translated(0.0f, 1.5f)));

    // Faceted skirt, turning with the knob; each facet lit by a light at the
    // upper left.
    constexpr int facets = 12;
    constexpr float skirtRadius = 21.0f;
    constexpr float capRadius = 14.5f;
    const float light = -0.25f * pi;
    for (int i = 0; i < facets; ++i) {
        const float a0 = angle + 2.0f * pi * static_cast<float>(i) / facets;
        const float a1 = a0 + 2.0f * pi / facets;
        Path facet;
        facet.startNewSubPath(polar(centre, capRadius - 1.0f, a0));
        facet.lineTo(polar(centre, skirtRadius, a0));
        facet.lineTo(polar(centre, skirtRadius, a1));
        facet.lineTo(polar(centre, capRadius - 1.0f, a1));
        facet.closeSubPath();
        const float shade = 0.5f + 0.5f * std::cos(0.5f * (a0 + a1) - light);
        g.setColour(Colour(0xff141416).interpolatedWith(Colour(0xff8c8c94), shade * shade));
        g.fillPath(facet);
    }
    for (int i = 0; i < facets; ++i) {
        const float a = angle + 2.0f * pi * static_cast<float>(i) / facets;
        g.setColour(Colour(0x90000000));
        g.drawLine(juce::Line<float>(polar(centre, capRadius, a), polar(centre, skirtRadius, a)), 0.7f);
    }

    // Cap, lit from the upper left, with a fine edge highlight.
    const auto cap = Rectangle<float>(2.0f * capRadius, 2.0f * capRadius).withCentre(centre);
    g.setColour(Colour(0xff0c0c0d));
    g.fillEllipse(cap.expanded(0.8f));
    g.setGradientFill(juce::ColourGradient(Colour(0xff4a4a4f), cap.getX(), cap.getY(), Colour(0xff141416),
                                           cap.getRight(), cap.getBottom(), false));
    g.fillEllipse(cap);
    g.setGradientFill(juce::ColourGradient(Colour(0x50ffffff), cap.getX(), cap.getY(), Colour(0x00ffffff),
                                           cap.getCentreX(), cap.getCentreY(), false));
    g.drawEllipse(cap.reduced(0.6f), 1.0f);

    // Pointer line from near the centre out across the skirt.
    Path pointer;
    pointer.startNewSubPath(polar(centre, 5.0f, angle));
    pointer.lineTo(polar(centre, 19.0f, angle));
    g.setColour(Colour(0x90000000));
    g.strokePath(pointer, juce::PathStrokeType(3.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded),
                 juce::AffineTransform::translation(0.0f, 1.0f));
    g.setColour(juce::Colours::white);
    g.strokePath(pointer, juce::PathStrokeType(2.4f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

Image drawKnobStrip(double scale)
{
    // Whole frames: each starts on a pixel row of its own.
    const int side = partwork::scaled(60, scale);
    Image strip(Image::ARGB, side, side * knobFrames, true);
    Graphics g(strip);
    drawinunits(g, strip, 60, 60 * knobFrames);
    for (int n = 0; n < knobFrames; ++n) {
        const float angle = sweepStart + (sweepEnd - sweepStart) * static_cast<float>(n) / (knobFrames - 1);
        juce::Graphics::ScopedSaveState frame(g);
        g.reduceClipRegion(0, 60 * n, 60, 60);
        drawKnobFrame(g, {30.0f, 60.0f * static_cast<float>(n) + 30.0f}, angle);
    }
    return strip;
}

//==============================================================================
// Note strip: 1820 x 28, one octave A to A at 140 pixels per semitone.

constexpr int semitone = 140;
constexpr int noteCount = 13;
const char *const noteNames[noteCount] = {"A", "A#", "B", "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A"};

// Green at a note, through amber, to red halfway between two notes.
Colour tuningColour(int column)
{
    const float fromNote = std::abs(std::fmod(static_cast<float>(column) - 69.5f + 70.0f, 140.0f) - 70.0f) / 70.0f;
    const Colour inTune(0xff3ee06a), near(0xffffc81e), off(0xffff3b2a);
    return fromNote < 0.5f ? inTune.interpolatedWith(near, 2.0f * fromNote)
                           : near.interpolatedWith(off, 2.0f * fromNote - 1.0f);
}

Image drawNoteStrip(double scale)
{
    Image strip = blank(Image::RGB, noteCount * semitone, 28, scale);
    Graphics g(strip);
    g.fillAll(juce::Colours::black);
    drawinunits(g, strip, noteCount * semitone, 28);

    // Ticks every 7 pixels: long single ones, short double ones between.
    for (int x = 0; x < noteCount * semitone; x += 14) {
        g.setColour(tuningColour(x).withMultipliedBrightness(0.85f));
        g.fillRect(x, 11, 1, 17);
        g.setColour(tuningColour(x + 7));
        g.fillRect(x + 6, 20, 2, 8);
    }

    const auto font = uiFont(16.0f);
    for (int k = 0; k < noteCount; ++k) {
        // Pixel centre 69.5 + 140k, the middle of the two-column mark.
        const float centre = 70.0f + static_cast<float>(k * semitone);

        // Place the letters by their ink, so each name is centred on its
        // note and clears the ticks around it.
        juce::GlyphArrangement glyphs;
        glyphs.addLineOfText(font, noteNames[k], 0.0f, 17.0f);
        Path letters;
        glyphs.createPath(letters);
        letters.applyTransform(
            juce::AffineTransform::translation(std::round(centre - letters.getBounds().getCentreX()), 0.0f));

        g.setColour(juce::Colours::black);
        g.fillRect(letters.getBounds().expanded(2.0f, 1.0f).getSmallestIntegerContainer());
        g.setColour(Colour(0xffe8e8e8));
        g.fillPath(letters);

        g.setColour(Colour(0xffd4ffdc));
        g.fillRect(69 + k * semitone, 19, 2, 9);
    }
    return strip;
}

//==============================================================================
// Glass: 144 x 32, an opaque bezel around a clear window with the centre
// marker on columns 71 and 72.

Image drawGlass(double scale)
{
    Image glass = blank(Image::ARGB, 144, 32, scale);
    Graphics g(glass);
    drawinunits(g, glass, 144, 32);
    const Rectangle<float> window(4.0f, 4.0f, 136.0f, 24.0f);

    // The frame: everything outside the window, plus the window's corners
    // outside its rounding.
    g.setGradientFill(juce::ColourGradient(Colour(0xff2a3444), 0.0f, 0.0f, Colour(0xff111722), 0.0f, 32.0f, false));
    {
        juce::Graphics::ScopedSaveState band(g);
        g.excludeClipRegion(window.toNearestInt());
        g.fillAll();
    }
    Path corners;
    corners.addRectangle(window);
    corners.addRoundedRectangle(window, 4.0f);
    corners.setUsingNonZeroWinding(false);
    g.fillPath(corners);

    // Bezel edges: a lit outer top line and a lit inner bottom lip.
    g.setColour(Colour(0x40c8dcff));
    g.fillRect(1.0f, 0.0f, 142.0f, 1.0f);
    Path lip;
    lip.addRoundedRectangle(window.expanded(0.5f), 4.5f);
    g.setGradientFill(juce::ColourGradient(Colour(0x00000000), 0.0f, 4.0f, Colour(0x607890b0), 0.0f, 28.0f, false));
    g.strokePath(lip, juce::PathStrokeType(1.0f));

    // Faint reflection across the upper half of the glass.
    Path pane;
    pane.addRoundedRectangle(window, 4.0f);
    g.setGradientFill(juce::ColourGradient(Colour(0x26d8e8ff), 0.0f, 4.0f, Colour(0x00d8e8ff), 0.0f, 15.0f, false));
    g.fillPath(pane);

    // Small notch on the bezel pointing at the marker.
    Path notch;
    notch.addTriangle(68.0f, 0.0f, 76.0f, 0.0f, 72.0f, 3.5f);
    g.setColour(Colour(0xffd0dcec));
    g.fillPath(notch);

    // Centre marker: full strength at its top, fading towards the scale.
    for (int row = 19; row < 28; ++row) {
        const float alpha = row < 24 ? 1.0f : 1.0f - 0.15f * static_cast<float>(row - 23);
        g.setColour(Colour(0xfff4f8ff).withAlpha(alpha));
        g.fillRect(71, row, 2, 1);
    }
    return glass;
}

}  // namespace

int partwork::scaled(int length, double scale) { return juce::roundToInt(length * scale); }

juce::Image partwork::panel(double scale) { return drawPanel(scale); }
juce::Image partwork::knobstrip(double scale) { return drawKnobStrip(scale); }
juce::Image partwork::notestrip(double scale) { return drawNoteStrip(scale); }
juce::Image partwork::glass(double scale) { return drawGlass(scale); }
juce::Image partwork::voices(double scale) { return drawVoices(scale); }
