// SPDX-License-Identifier: AGPL-3.0-or-later
#include "plot.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int plotwidth = 1200;
constexpr int plotheight = 500;

const juce::Colour background{0xfffcfcfc};
const juce::Colour octaveline{0xffa8a8a8};
const juce::Colour namedline{0xffcfcfcf};
const juce::Colour semitoneline{0xffe8e8e8};
const juce::Colour ink{0xff303030};
const juce::Colour detectedcolour{0xff1f6fd1};
const juce::Colour targetcolour{0xfff2b27f};
const juce::Colour voicecolour{0xff2a9d3a};

// Fewest semitones the note axis spans, and the margin around the pitches.
constexpr int leastspan = 12;
constexpr int margin = 1;
// Note names need this many pixels apart to stay readable.
constexpr float labelspacing = 13.0f;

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

double hzOf(int note) { return 440.0 * std::pow(2.0, (note - 69) / 12.0); }

}  // namespace

juce::Image drawPitchPlot(const std::vector<PitchPoint> &points, double duration, const juce::String &title)
{
    // The note axis: a semitone beyond the pitches heard on either side, at
    // least an octave; C3 to C5 when nothing was heard. A reading or two
    // caught between notes (an octave off as a note changes) does not
    // stretch it: it spans the 1st to the 99th percentile.
    std::vector<double> notes;
    for (const PitchPoint &p : points)
        for (const double hz : {p.detected, p.target, p.voice})
            if (hz > 0.0)
                notes.push_back(midiNote(hz));
    std::sort(notes.begin(), notes.end());
    int low = notes.empty() ? 48 : static_cast<int>(std::floor(percentile(notes, 0.01))) - margin;
    int high = notes.empty() ? 72 : static_cast<int>(std::ceil(percentile(notes, 0.99))) + margin;
    if (high - low < leastspan) {
        low -= (leastspan - (high - low)) / 2;
        high = low + leastspan;
    }

    juce::Image image(juce::Image::RGB, plotwidth, plotheight, false);
    juce::Graphics g(image);
    g.fillAll(background);

    const juce::Rectangle<float> area(70.0f, 44.0f, plotwidth - 100.0f, plotheight - 110.0f);
    const double span = std::max(duration, 1e-3);
    const auto xat = [&](double t) { return area.getX() + static_cast<float>(t / span) * area.getWidth(); };
    const auto yat = [&](double note) {
        return area.getBottom() - static_cast<float>((note - low) / (high - low)) * area.getHeight();
    };

    // A line on every semitone, so an interval is counted off the grid. The
    // names go on every step-th note, the step the fewest semitones that
    // leaves them room and divides the octave, so every C is named.
    const float semitone = area.getHeight() / static_cast<float>(high - low);
    int labelstep = 12;
    for (const int step : {6, 4, 3, 2, 1})
        if (step * semitone >= labelspacing)
            labelstep = step;
    g.setFont(labelFont(12.0f));
    for (int note = low; note <= high; ++note) {
        const float y = yat(note);
        const bool named = note % labelstep == 0;
        g.setColour(note % 12 == 0 ? octaveline : named ? namedline : semitoneline);
        g.drawHorizontalLine(juce::roundToInt(y), area.getX(), area.getRight());
        if (named) {
            g.setColour(ink);
            g.drawText(noteName(hzOf(note)), juce::Rectangle<float>(0.0f, y - 8.0f, 62.0f, 16.0f),
                       juce::Justification::centredRight);
        }
    }

    const double step = tickStep(span);
    const int decimals = std::max(0, -static_cast<int>(std::floor(std::log10(step))));
    for (int k = 0; k * step <= span + 1e-9; ++k) {
        const float x = xat(k * step);
        g.setColour(semitoneline);
        g.drawVerticalLine(juce::roundToInt(x), area.getY(), area.getBottom());
        g.setColour(ink);
        g.drawText(juce::String(k * step, decimals), juce::Rectangle<float>(x - 30.0f, area.getBottom() + 4.0f, 60.0f, 16.0f),
                   juce::Justification::centred);
    }

    g.setColour(ink);
    g.drawRect(area, 1.0f);
    g.setFont(labelFont(16.0f).boldened());
    g.drawText(title, juce::Rectangle<float>(area.getX(), 10.0f, area.getWidth(), 24.0f),
               juce::Justification::centredLeft);

    // The key to the colours under the time axis, clear of the curves.
    const float keyrow = area.getBottom() + 30.0f;
    g.setFont(labelFont(13.0f));
    g.drawText("time (s)", juce::Rectangle<float>(area.getRight() - 100.0f, keyrow, 100.0f, 16.0f),
               juce::Justification::centredRight);
    const std::pair<juce::Colour, const char *> entries[] = {{detectedcolour, "input, detected"},
                                                             {targetcolour, "voice, target"},
                                                             {voicecolour, "voice, measured"}};
    float x = area.getX();
    for (const auto &[colour, label] : entries) {
        g.setColour(colour);
        g.fillRect(x, keyrow + 3.0f, 20.0f, 10.0f);
        g.setColour(ink);
        g.drawText(label, juce::Rectangle<float>(x + 26.0f, keyrow, 140.0f, 16.0f), juce::Justification::centredLeft);
        x += 160.0f;
    }

    juce::Graphics::ScopedSaveState inside(g);
    g.reduceClipRegion(area.toNearestInt());
    // The target as a broad band, the measured voice as fine points on it:
    // where the voice is on its target, the points sit inside the band.
    const auto plotpoints = [&](double PitchPoint::*field, juce::Colour colour, float size) {
        g.setColour(colour);
        for (const PitchPoint &p : points)
            if (p.*field > 0.0)
                g.fillRect(xat(p.time) - size / 2.0f, yat(midiNote(p.*field)) - size / 2.0f, size, size);
    };
    plotpoints(&PitchPoint::target, targetcolour, 5.0f);
    plotpoints(&PitchPoint::voice, voicecolour, 2.0f);
    plotpoints(&PitchPoint::detected, detectedcolour, 2.5f);
    return image;
}
