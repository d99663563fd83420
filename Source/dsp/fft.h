// SPDX-License-Identifier: AGPL-3.0-or-later
// Real-input FFT of a power-of-two size, and the sliding cross-correlation
// the pitch engine's searches are built on. Plain loops over separate real and
// imaginary arrays, which the compiler turns into vector code.
#pragma once

#include <memory>

namespace Dsp {

class RealFft {
public:
    // Sizes the transform for n, a power of two of at least 4. Allocates.
    void setup(int n);
    int size() const { return n; }

    // Bins 0 ... n/2 of x[0 .. count) zero-padded to n (count <= n).
    void forward(const double *x, int count, double *re, double *im);
    // n times the real sequence whose bins 0 ... n/2 are given; the imaginary
    // parts of bins 0 and n/2 are taken as 0.
    void inverse(const double *re, const double *im, double *x);
    // inverse of (forward of x[0 .. count) times the spectrum in hre, him), in
    // one go: n times the circular convolution of x with the sequence whose
    // spectrum that is.
    void filter(const double *x, int count, const double *hre, const double *him, double *out);

private:
    void pack(const double *x, int count, double *zr, double *zi) const;
    void unpack(const double *zr, const double *zi, double *x) const;
    // Unscaled forward transform of the n/2 points in (re, im), with (sre,
    // sim) as scratch; the four swap so that (re, im) hold the result.
    void halfsize(double *&re, double *&im, double *&sre, double *&sim) const;

    int n = 0;
    std::unique_ptr<double[]> twiddles;  // per radix-4 stage, then the split
    std::unique_ptr<double[]> work;      // two complex buffers of n/2
};

// r[m] = sum over k < length of w[k] * y[m + k], for a fixed window w and
// any y, by blocks of lags that fit the transform.
class Correlator {
public:
    // Sizes the transform for windows of up to length samples and up to lags
    // lags, choosing the size that needs the least work. Allocates.
    void setup(int length, int lags);
    // Lags one transform covers with the current window.
    int block() const { return fft.size() - length + 1; }

    void setwindow(const double *w, int count);
    // r[0 .. count) for y[0 .. count + window length - 1), count <= block().
    // Valid until the next call.
    const double *correlate(const double *y, int count);

private:
    RealFft fft;
    int length = 0;
    std::unique_ptr<double[]> spectrum;  // the window's, conjugated and scaled
    std::unique_ptr<double[]> result;
};

}  // namespace Dsp
