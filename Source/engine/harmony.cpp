// SPDX-License-Identifier: AGPL-3.0-or-later
#include "engine/harmony.h"

#include <cmath>

namespace {

double fixedratio(int s)
{
    if (s == 0)
        return 1.0;
    return s > 0 ? pscales[(s - 1) % 12] : 1.0 / pscales[(-s - 1) % 12];
}

}  // namespace

double pharmony::ratio(int w) const
{
    double r;
    if (mode == pfxmode_fixed) {
        r = fixedratio(semitones);
    } else if (mode == pfxmode_harmony) {
        const int column = ((w >= 0 && w <= 11 ? w : 0) + keyshift) % 12;
        r = pscales[pharmonies[harmonyrow][column]];
    } else {
        // keynote counts from C, w from A.
        double h = mode == pfxmode_keymodu ? semitones + keynote : keynote + 3 - (w - semitones);
        if (mode == pfxmode_keyforce && h < -7)
            h += 12;
        if (h > 14)
            h -= 12;
        else if (h < -14)
            h += 12;
        r = std::pow(2.0, h / 12);
    }

    if (detune != 0.0) {
        const double d = std::pow(1.05946309435929, std::fabs(detune));
        r = detune > 0.0 ? r * d : r / d;
    }
    return r;
}
