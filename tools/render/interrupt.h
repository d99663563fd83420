// SPDX-License-Identifier: AGPL-3.0-or-later
// Ctrl-C, a kill or a closed terminal while files are being written: the
// temporaries go, whatever stood at the targets stays, and the run ends by
// the same signal, so a shell or script sees it was interrupted.
#pragma once

#include <juce_core/juce_core.h>

// Installs the handlers; standard output closed early becomes a write error
// rather than a silent death.
void handleInterrupts();

// While one lives, an interrupt removes its file. Made before the file is
// created, so no moment leaves it unguarded.
class RemovedOnInterrupt {
public:
    explicit RemovedOnInterrupt(const juce::File &file);
    ~RemovedOnInterrupt();
    RemovedOnInterrupt(const RemovedOnInterrupt &) = delete;
    RemovedOnInterrupt &operator=(const RemovedOnInterrupt &) = delete;

private:
    int slot;
};
