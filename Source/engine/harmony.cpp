// SPDX-License-Identifier: AGPL-3.0-or-later
#include "engine/harmony.h"

#include <cmath>

namespace {

// Semitones to a ratio by table; only the class within the octave counts, so s = 13 gives
// pscales[0], the same as s = 1.
double fixedratio(int s)
{
    if (s == 0)
        return 1.0;
    return s > 0 ? pscales[(s - 1) % 12] : 1.0 / pscales[(-s - 1) % 12];
}

}  // namespace

double pharmony::detuned(double r) const
{
    if (detune == 0.0)
        return r;
    // The constant is one semitone's ratio, raised to the detune, so 0.5 gives about 1.0293.
    const double d = std::pow(1.05946309435929, std::fabs(detune));
    return detune > 0.0 ? r * d : r / d;
}

double pharmony::ratio(int w) const
{
    double r;
    if (mode == pfxmode_fixed) {
        r = fixedratio(semitones);
    } else if (mode == pfxmode_harmony) {
        // A class outside 0 ... 11 reads as A before the key shift.
        const int column = ((w >= 0 && w <= 11 ? w : 0) + keyshift) % 12;
        r = pscales[pharmonies[harmonyrow][column]];
    } else {
        // keynote counts from C, w from A.
        double h = mode == pfxmode_keymodu ? semitones + keynote : keynote + 3 - (w - semitones);
        // Key force first lifts h below -7 by an octave, so -9 becomes 3; then every mode folds h
        // into -14 ... 14.
        if (mode == pfxmode_keyforce && h < -7)
            h += 12;
        if (h > 14)
            h -= 12;
        else if (h < -14)
            h += 12;
        r = std::pow(2.0, h / 12);
    }
    return detuned(r);
}

double pharmony::ratio(int w, double freq, double previous) const
{
    if (mode != pfxmode_asheld && mode != pfxmode_chord)
        return ratio(w);
    if (!(freq > 0.0) || (mode == pfxmode_chord && chord == 0))
        return previous;
    // The MIDI note of freq: 440 Hz gives 69, 220 Hz gives 57.
    const double sung = 69.0 + 12.0 * std::log2(freq / 440.0);
    const double target = mode == pfxmode_asheld ? held + semitones : chordtone(sung) + wheel;
    // Within the reach of the other keyboard modes, the note's octave kept;
    // one further off comes into reach by octaves.
    constexpr double reach = 14.0;
    // Target 84 against sung 57: h = 27, then 15, then 3.
    double h = target - sung;
    while (h > reach)
        h -= 12.0;
    while (h < -reach)
        h += 12.0;
    return detuned(std::pow(2.0, h / 12));
}

int pharmony::chordtone(double sung) const
{
    // The note's class is made non-negative before picking its bit.
    const auto inchord = [this](int note) { return (chord >> ((note % 12 + 12) % 12) & 1) != 0; };
    if (semitones > 0) {
        int found = 0;
        // Starting at ceil(sung + 0.5) skips tones nearer than 50 cents: sung 60.2 starts at 61.
        for (int note = int(std::ceil(sung + 0.5));; ++note)
            if (inchord(note) && ++found == semitones)
                return note;
    }
    if (semitones < 0) {
        int found = 0;
        for (int note = int(std::floor(sung - 0.5));; --note)
            if (inchord(note) && ++found == -semitones)
                return note;
    }
    // Every chord tone lies within an octave of the sung note's floor.
    const int base = int(std::floor(sung));
    // The upward scan with a strict comparison keeps the lower of two equally near tones.
    int nearest = base - 12;
    for (int note = base - 12; note <= base + 12; ++note)
        if (inchord(note) && (!inchord(nearest) || std::fabs(note - sung) < std::fabs(nearest - sung)))
            nearest = note;
    return nearest;
}
