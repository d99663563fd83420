// SPDX-License-Identifier: AGPL-3.0-or-later
// What every voice kind offers its channel.
#pragma once

#include "engine/config.h"

class pvoice {
public:
    virtual ~pvoice() = default;
    // Sizes everything for c; with resize false (the same rate again) only
    // clears, so that a restart on the audio thread never allocates.
    virtual void prepare(const pengineconfig &c, bool resize) = 0;
    // Back to silence: the next process starts the stream afresh.
    virtual void reset() = 0;
    // Takes up the rule's ratio. A full change (detuneonly false) may also
    // reset, as the classic voice does; a detune alone only retunes the
    // running stream.
    virtual void retune(bool detuneonly) = 0;
    // Reads n samples, writes n samples of the voice alone; in and out may
    // be the same array.
    virtual void process(const double *in, double *out, int n) = 0;
};
