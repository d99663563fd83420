// SPDX-License-Identifier: AGPL-3.0-or-later
// A fixed delay of a stream, for the dry signal that waits for the voices.
#pragma once

#include <cstdint>
#include <memory>

class pdelayline {
public:
    // Room for delays up to longest samples, the history silent (set-up
    // thread: allocates).
    void prepare(int longest);
    // Delays n samples in place by delay samples (0 passes them unchanged;
    // above the prepared longest, the longest). The line keeps running
    // whatever the delay, so a new delay reads a history already there.
    void process(double *io, int n, int delay);
    // Appends n samples, for a reader that looks back by itself.
    void write(const double *in, int n);
    // The sample written back samples before the newest (0: the newest),
    // up to the prepared longest.
    double before(int back) const { return ring[static_cast<size_t>((pos - 1 - back) & mask)]; }

private:
    std::unique_ptr<double[]> ring;
    int32_t mask = 0;
    int32_t longest = 0;
    int32_t pos = 0;
};
