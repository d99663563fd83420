// SPDX-License-Identifier: AGPL-3.0-or-later
#include "paramtext.h"

#include "pprojdata/pprojdata.h"

#include <cmath>

// Only values above zero get a "+", so signedtext(0.5, 2) reads "+0.50" while zero and negatives
// keep juce::String's own form.
juce::String signedtext(double v, int decimals) { return (v > 0.0 ? "+" : "") + juce::String(v, decimals); }

juce::String leveltext(double db)
{
    return db <= levelfloor ? juce::String("-inf dB") : juce::String(db, 1) + " dB";
}

double levelvalue(const juce::String &text)
{
    // Any text containing "inf", such as "-inf dB", means silence; any other text is read as a
    // number and clamped to the Level range.
    return text.containsIgnoreCase("inf") ? levelfloor : juce::jlimit(levelfloor, levelceiling, text.getDoubleValue());
}

juce::String pantext(double pan)
{
    const int percent = juce::roundToInt(std::fabs(pan) * 100.0);
    // The side comes from the sign, but a pan under half a percent rounds to 0 and reads "C".
    return percent == 0 ? juce::String("C") : (pan < 0.0 ? "L" : "R") + juce::String(percent);
}

double panvalue(const juce::String &text)
{
    const juce::String t = text.trim().toUpperCase();
    const double percent = t.retainCharacters("0123456789.").getDoubleValue() / 100.0;
    // "L50" reads as -0.5; text without L or R, "C" included, is read as a plain number, so "C"
    // gives 0.
    const double pan = t.startsWithChar('L') ? -percent : t.startsWithChar('R') ? percent : t.getDoubleValue();
    return juce::jlimit(-1.0, 1.0, pan);
}

juce::String formanttext(double semitones)
{
    // A value just below zero snaps to -0.0, which reads "0.0" once 0.0 is
    // added.
    return signedtext(semitones + 0.0, 1) + " st";
}

double formantvalue(const juce::String &text)
{
    return juce::jlimit(-formantreach, formantreach, text.getDoubleValue());
}
