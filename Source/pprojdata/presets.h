// SPDX-License-Identifier: AGPL-3.0-or-later
// The factory presets: each a name and the settings it moves from their
// defaults, written as the editor shows them. pprojdata::applypreset plays
// one into the data model.
#pragma once

#include "pprojdata/pprojdata.h"

// One setting of a preset: a menu entry by its text, or a knob's plain value
// (Blend 0 to 1 wet, Detune in semitones, a Level in dB, a Pan from -1 left
// to +1 right, a Formant in semitones).
struct psetting {
    psetting() = default;
    psetting(int t, const char *text) : tag(t), entry(text) {}
    psetting(int t, double v) : tag(t), plain(v) {}

    int tag = -1;  // an unused slot
    const char *entry = nullptr;
    double plain = 0.0;
};

struct ppreset {
    const char *name;
    psetting settings[paramcount];
};

extern const ppreset factorypresets[];
extern const int presetcount;

// Whether a preset sets this setting: every one that shapes the sound, so
// a preset sounds the same whatever came before it; the tuner display, the
// dry signal's timing and the editor's size are the player's own.
constexpr bool presetsets(int tag)
{
    return tag != param_detect && tag != param_latency && tag != param_uiscale;
}
