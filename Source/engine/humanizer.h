// SPDX-License-Identifier: AGPL-3.0-or-later
// A voice sung as by a singer of its own: it comes in a little late and its
// pitch wanders by a few cents, slowly. The voice's output is read from a
// delay line at a slowly moving delay: the delay's mean is the voice's
// lateness, and its movement bends the pitch (a delay that grows by d per
// sample lowers the pitch by the factor 1 - d). Whatever the voice kind and
// the mode, and the same samples for the same input.
#pragma once

#include <cstdint>
#include <memory>

class phumanizer {
public:
    // Sizes the line for the rate (allocating with resize) and clears it;
    // voice picks the voice's own lateness and wandering.
    void prepare(double rate, int voice, bool resize);
    // Silence in the line and the wandering back at its start: the voice
    // starts afresh. The next process takes the amount at once.
    void clear();
    // How much of the performance: 0, the voice unchanged sample for sample,
    // to 1. A new amount fades in over a few milliseconds.
    void setamount(double a) { wanted = a; }
    // n samples of the voice, in place.
    void process(double *io, int n);

private:
    // The delay, in samples, at sample t of the stream at the full amount.
    double delayat(int64_t t) const;
    double read(double delay) const;

    struct sway {
        double step;   // radians per sample
        double depth;  // samples
        double phase;
    };
    static constexpr int sways = 3;

    std::unique_ptr<double[]> ring;
    int32_t mask = 0;
    int32_t pos = 0;  // where the next sample goes
    int64_t t = 0;    // samples since the voice started
    int64_t knotat = -1;  // the knot the delays below were computed for
    double d0 = 0.0, d1 = 0.0;  // the delays at it and at the next
    double late = 0.0;  // the mean delay at the full amount, in samples
    sway wander[sways] = {};
    double limit = 0.0;  // the longest delay the line holds
    double amount = 0.0;
    double wanted = 0.0;
    double from = 0.0;   // the amount a fade leaves
    int32_t fade = 0;    // samples of it still to come
    int32_t fadelen = 1;
    bool settled = false;
};
