// SPDX-License-Identifier: AGPL-3.0-or-later
// Measurements of the material and of the voices, independent of the
// engines they measure.
#pragma once

#include <vector>

#include "material.h"

namespace field {

double notefreq(int midi);
// Distance of freq from ref in cents; infinite when freq is not positive (no pitch).
double centsoff(double freq, double ref);

// Root mean square over the last win samples, at every sample.
std::vector<double> envelope(const audio &x, int win);
// The first sample at or after from where the envelope reaches half its
// median over [steadyfrom, steadyto); -1 when it never does.
long halfrise(const audio &x, long from, long steadyfrom, long steadyto);

// A pitch estimate over samples that end just before end.
struct reading {
    long end = 0;
    double freq = 0.0;
};

// aubio's estimator method ("yin", "yinfft", ...) fed x[from, to) from a fresh
// start in steps of hop samples with a window of win; only estimates made once
// settle samples have gone in are kept.
std::vector<reading> aubiopitch(const char *method, const audio &x, long from, long to, int win, int hop,
                                long settle);

// Nearest-rank percentile, p in [0, 100], of the values that are numbers
// (infinite ones count); NaN when there are none.
double percentile(std::vector<double> values, double p);
// Share of the values above limit, in percent; NaN for no values.
double shareabove(const std::vector<double> &values, double limit);

// ---- spectra

// Welch's estimate: the power spectra of Hann-windowed frames of size samples
// (a power of two), one every size/2 samples across x[from, to), averaged;
// size/2 + 1 bins from 0 Hz to half the rate. Empty when no frame fits.
std::vector<double> averagespectrum(const audio &x, long from, long to, int size);

// ---- formants

// The spectral envelope, in dB, of a voiced sound with fundamental f0 from
// its average spectrum: the power within each partial's band
// [(k - 1/2) f0, (k + 1/2) f0) at the band's centre of power, those points
// joined by straight lines, then averaged over smooth Hz, so that a sound
// with closer partials can be compared with one whose partials lie further
// apart. It is sampled on one
// grid of 0.01 semitone, wide enough for any warp of the compared band
// (200 Hz to 5 kHz) by up to 14 semitones either way; empty for silence.
std::vector<double> harmonicenvelope(const std::vector<double> &power, double f0, double smooth);

// The frequency warp, in semitones, that best carries envelope from onto
// envelope to: the shift of from's log-frequency axis, in steps of 0.01
// semitone within 14 either way, that leaves the least squared difference,
// once the mean difference is taken out, over from's band from lowest
// (200 Hz at least) to 5 kHz wherever from lies within 60 dB of its
// strongest point there. The smaller shift wins a tie, so identical
// envelopes give 0. Below the higher fundamental of the two sounds one
// envelope is only held flat, so that is where lowest belongs.
double formantwarp(const std::vector<double> &from, const std::vector<double> &to, double lowest = 200.0);

// The warp of the formants of a voiced sound, given by its average spectrum
// and fundamental, in another: both envelopes smoothed over half the wider
// harmonic spacing and compared from the higher fundamental up. Good to 0.2
// semitone where pitch and formants move together, to 0.5 (mostly 0.1)
// where they part and other partials sample the envelope, while the
// partials lie up to some 500 Hz apart; further apart, those of i and u
// straddle their low formants. NaN when either is silent.
double vowelwarp(const std::vector<double> &frompower, double fromf0, const std::vector<double> &topower,
                 double tof0);

// ---- periodicity added to noise

// The largest rise, in dB, of a power spectrum above its running median
// over +-halfwidth bins, within bins [lo, hi): how far the strongest narrow
// peak stands out of the spectrum around it.
double narrowpeak(const std::vector<double> &power, int halfwidth, size_t lo, size_t hi);

// The largest |autocorrelation| of x[from, to) at lags minlag ... maxlag,
// as a share of its energy: a stretch that repeats shows at its period.
double correlationpeak(const audio &x, long from, long to, int minlag, int maxlag);

}  // namespace field
