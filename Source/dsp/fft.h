// SPDX-License-Identifier: AGPL-3.0-or-later
// Real-input FFT of a power-of-two size, by FFTW with plans made when it is
// sized, and the sliding cross-correlation the pitch engine's searches are
// built on.
#pragma once

#include <memory>

struct fftw_plan_s;

namespace Dsp {

class RealFft {
public:
    RealFft() = default;
    ~RealFft();
    RealFft(const RealFft &) = delete;
    RealFft &operator=(const RealFft &) = delete;

    // Sizes and plans the transform for n, a power of two of at least 4.
    // Allocates: never on the audio thread. Planning is serialised, so
    // instances may be set up on any threads.
    void setup(int n);
    int size() const { return n; }

    // Bins 0 ... n/2 of x[0 .. count) zero-padded to n (count <= n), as
    // interleaved real and imaginary parts. Valid until the next call.
    const double *forward(const double *x, int count);
    // n times the circular convolution of x[0 .. count) with the sequence
    // whose bins (interleaved, as forward gives them) are h: the inverse of
    // forward of x times h. Valid until the next call.
    const double *filter(const double *x, int count, const double *h);

private:
    void release();
    void load(const double *x, int count);

    int n = 0;
    double *samples = nullptr;  // n, aligned for the library's vector code
    double *bins = nullptr;     // n/2 + 1 complex values, interleaved
    fftw_plan_s *tobins = nullptr;
    fftw_plan_s *tosamples = nullptr;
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
    std::unique_ptr<double[]> spectrum;  // the window's, conjugated and scaled, interleaved
};

}  // namespace Dsp
