// SPDX-License-Identifier: AGPL-3.0-or-later
#include "plot.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int plotwidth = 1200;
constexpr int plotheight = 500;

const juce::Colour background{0xfffcfcfc};
const juce::Colour gridline{0xffd4d4d4};
const juce::Colour ink{0xff303030};
const juce::Colour detectedcolour{0xff1f6fd1};
const juce::Colour targetcolour{0xffe0671b};

double midiNote(double hz) { return 69.0 + 12.0 * std::log2(hz / 440.0); }

// 1, 2 or 5 times a power of ten, giving at most ten steps over span.
double tickStep(double span)
{
    const double decade = std::pow(10.0, std::floor(std::log10(span / 10.0)));
    for (const double m : {1.0, 2.0, 5.0})
        if (span / (decade * m) <= 10.0)
            return decade * m;
    return decade * 10.0;
}

juce::Font labelFont(float height) { return juce::Font(juce::FontOptions(height)); }

}  // namespace

juce::String noteName(double hz)
{
    static const char *const names[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
    const int note = static_cast<int>(std::lround(midiNote(hz)));
    const int pitchclass = ((note % 12) + 12) % 12;
    return names[pitchclass] + juce::String((note - pitchclass) / 12 - 1);
}

juce::Image drawPitchPlot(const std::vector<PitchPoint> &points, double duration, const juce::String &title)
{
    // The note axis spans whole octaves from the C below the lowest pitch to
    // the C above the highest; C3 to C5 when nothing was heard.
    double lowest = 48.0, highest = 72.0;
    bool any = false;
    for (const PitchPoint &p : points)
        for (const double hz : {p.detected, p.target})
            if (isPitch(hz)) {
                lowest = any ? std::min(lowest, midiNote(hz)) : midiNote(hz);
                highest = any ? std::max(highest, midiNote(hz)) : midiNote(hz);
                any = true;
            }
    const int lowc = 12 * static_cast<int>(std::floor(lowest / 12.0));
    const int highc = std::max(lowc + 12, 12 * static_cast<int>(std::ceil(highest / 12.0)));

    juce::Image image(juce::Image::RGB, plotwidth, plotheight, false);
    juce::Graphics g(image);
    g.fillAll(background);

    const juce::Rectangle<float> area(70.0f, 44.0f, plotwidth - 100.0f, plotheight - 100.0f);
    const double span = std::max(duration, 1e-3);
    const auto xat = [&](double t) { return area.getX() + static_cast<float>(t / span) * area.getWidth(); };
    const auto yat = [&](double note) {
        return area.getBottom() - static_cast<float>((note - lowc) / (highc - lowc)) * area.getHeight();
    };

    g.setFont(labelFont(13.0f));
    for (int c = lowc; c <= highc; c += 12) {
        const float y = yat(c);
        g.setColour(gridline);
        g.drawHorizontalLine(juce::roundToInt(y), area.getX(), area.getRight());
        g.setColour(ink);
        g.drawText(noteName(440.0 * std::pow(2.0, (c - 69) / 12.0)), juce::Rectangle<float>(0.0f, y - 8.0f, 60.0f, 16.0f),
                   juce::Justification::centredRight);
    }

    const double step = tickStep(span);
    const int decimals = std::max(0, -static_cast<int>(std::floor(std::log10(step))));
    for (int k = 0; k * step <= span + 1e-9; ++k) {
        const float x = xat(k * step);
        g.setColour(gridline);
        g.drawVerticalLine(juce::roundToInt(x), area.getY(), area.getBottom());
        g.setColour(ink);
        g.drawText(juce::String(k * step, decimals), juce::Rectangle<float>(x - 30.0f, area.getBottom() + 4.0f, 60.0f, 16.0f),
                   juce::Justification::centred);
    }
    g.drawText("time (s)", juce::Rectangle<float>(area.getX(), area.getBottom() + 24.0f, area.getWidth(), 18.0f),
               juce::Justification::centred);

    g.setColour(ink);
    g.drawRect(area, 1.0f);
    g.setFont(labelFont(16.0f).boldened());
    g.drawText(title, juce::Rectangle<float>(area.getX(), 10.0f, area.getWidth(), 24.0f),
               juce::Justification::centredLeft);

    juce::Graphics::ScopedSaveState inside(g);
    g.reduceClipRegion(area.toNearestInt());
    const auto plotpoints = [&](double PitchPoint::*field, juce::Colour colour) {
        g.setColour(colour);
        for (const PitchPoint &p : points)
            if (isPitch(p.*field))
                g.fillRect(xat(p.time) - 1.0f, yat(midiNote(p.*field)) - 1.0f, 2.5f, 2.5f);
    };
    plotpoints(&PitchPoint::target, targetcolour);
    plotpoints(&PitchPoint::detected, detectedcolour);

    const juce::Rectangle<float> legend(area.getRight() - 230.0f, area.getY() + 10.0f, 220.0f, 50.0f);
    g.setColour(background.withAlpha(0.9f));
    g.fillRect(legend);
    g.setColour(gridline);
    g.drawRect(legend, 1.0f);
    g.setFont(labelFont(13.0f));
    const std::pair<juce::Colour, const char *> entries[] = {{detectedcolour, "detected pitch of the input"},
                                                             {targetcolour, "target pitch of the voice"}};
    float y = legend.getY() + 8.0f;
    for (const auto &[colour, label] : entries) {
        g.setColour(colour);
        g.fillRect(legend.getX() + 10.0f, y + 3.0f, 20.0f, 10.0f);
        g.setColour(ink);
        g.drawText(label, juce::Rectangle<float>(legend.getX() + 38.0f, y, 180.0f, 16.0f),
                   juce::Justification::centredLeft);
        y += 18.0f;
    }
    return image;
}
