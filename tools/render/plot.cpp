// SPDX-License-Identifier: AGPL-3.0-or-later
#include "plot.h"

#include <algorithm>
#include <cmath>
#include <tuple>

namespace {

constexpr int plotwidth = 1200;
constexpr int plotheight = 500;

const juce::Colour background{0xfffcfcfc};
const juce::Colour octaveline{0xffa8a8a8};
const juce::Colour namedline{0xffcfcfcf};
const juce::Colour semitoneline{0xffe8e8e8};
const juce::Colour ink{0xff303030};
const juce::Colour detectedcolour{0xff1f6fd1};
// Each voice's measured pitch, and the broad band of its target.
const juce::Colour voicecolours[maxvoices] = {juce::Colour{0xff2a9d3a}, juce::Colour{0xffc8322a},
                                              juce::Colour{0xff8a3ad1}, juce::Colour{0xff1fa0a8}};
const juce::Colour targetcolours[maxvoices] = {juce::Colour{0xfff2b27f}, juce::Colour{0xfff0b8b4},
                                               juce::Colour{0xffd6bdf0}, juce::Colour{0xffb2e2e4}};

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
    int voices = 1;  // how many voices sang
    for (const PitchPoint &p : points) {
        if (p.detected > 0.0)
            notes.push_back(midiNote(p.detected));
        for (int k = 0; k < maxvoices; ++k) {
            for (const double hz : {p.target[k], p.voice[k]})
                if (hz > 0.0)
                    notes.push_back(midiNote(hz));
            if (p.target[k] > 0.0 || p.voice[k] > 0.0)
                voices = std::max(voices, k + 1);
        }
    }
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
    // With one voice its target and its measured pitch; with more, a
    // swatch for each voice, its target band around its measured colour.
    std::vector<std::tuple<juce::Colour, juce::Colour, juce::String>> entries{
        {detectedcolour, detectedcolour, "input, detected"}};
    if (voices == 1) {
        entries.emplace_back(targetcolours[0], targetcolours[0], "voice, target");
        entries.emplace_back(voicecolours[0], voicecolours[0], "voice, measured");
    } else {
        for (int k = 0; k < voices; ++k)
            entries.emplace_back(targetcolours[k], voicecolours[k], "voice " + juce::String(k + 1));
    }
    float x = area.getX();
    for (const auto &[band, colour, label] : entries) {
        g.setColour(band);
        g.fillRect(x, keyrow + 3.0f, 20.0f, 10.0f);
        g.setColour(colour);
        g.fillRect(x, keyrow + 6.0f, 20.0f, 4.0f);
        g.setColour(ink);
        g.drawText(label, juce::Rectangle<float>(x + 26.0f, keyrow, 140.0f, 16.0f), juce::Justification::centredLeft);
        x += voices == 1 ? 160.0f : 120.0f;
    }

    juce::Graphics::ScopedSaveState inside(g);
    g.reduceClipRegion(area.toNearestInt());
    // Each target as a broad band, the measured voice as fine points on it:
    // where a voice is on its target, the points sit inside the band.
    const auto plotpoints = [&](auto pitch, juce::Colour colour, float size) {
        g.setColour(colour);
        for (const PitchPoint &p : points)
            if (const double hz = pitch(p); hz > 0.0)
                g.fillRect(xat(p.time) - size / 2.0f, yat(midiNote(hz)) - size / 2.0f, size, size);
    };
    for (int k = 0; k < voices; ++k)
        plotpoints([k](const PitchPoint &p) { return p.target[k]; }, targetcolours[k], 5.0f);
    for (int k = 0; k < voices; ++k)
        plotpoints([k](const PitchPoint &p) { return p.voice[k]; }, voicecolours[k], 2.0f);
    plotpoints([](const PitchPoint &p) { return p.detected; }, detectedcolour, 2.5f);
    return image;
}
