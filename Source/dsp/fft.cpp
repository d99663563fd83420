// SPDX-License-Identifier: AGPL-3.0-or-later
#include "dsp/fft.h"

#include "support/wide.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <new>

namespace Dsp {

namespace {

// FFTW's planner keeps global state; only its execution is thread-safe.
std::mutex &planner()
{
    static std::mutex m;
    return m;
}

// Transforms with plans, under the planner's lock. When the last goes, the
// planner's memory goes too: a host that unloads the plug-in gets it all back.
int planned = 0;

// Plans measured once for the sizes the engine uses. Estimated plans are a
// fifth slower here; plans measured on the spot would differ from run to
// run, and with them the searches' rounding. Where a measured plan does not
// apply (a processor without its instructions), FFTW forgets this wisdom and
// estimates.
constexpr const char *wisdom =
#include "dsp/fftwisdom.inc"
    ;

}  // namespace

RealFft::~RealFft() { release(); }

void RealFft::release()
{
    const std::lock_guard<std::mutex> lock(planner());
    if (tobins != nullptr)
        fftw_destroy_plan(tobins);
    if (tosamples != nullptr)
        fftw_destroy_plan(tosamples);
    if (n != 0 && --planned == 0)
        fftw_cleanup();
    fftw_free(samples);
    fftw_free(bins);
    tobins = tosamples = nullptr;
    samples = bins = nullptr;
    n = 0;
}

void RealFft::setup(int size)
{
    release();
    const std::lock_guard<std::mutex> lock(planner());
    samples = fftw_alloc_real(size_t(size));
    bins = reinterpret_cast<double *>(fftw_alloc_complex(size_t(size / 2 + 1)));
    auto *complex = reinterpret_cast<fftw_complex *>(bins);
    // Plans made at once, and the same on every run of a machine, so the
    // searches' rounding is too.
    if (planned == 0)
        fftw_import_wisdom_from_string(wisdom);
    if (samples != nullptr && bins != nullptr) {
        tobins = fftw_plan_dft_r2c_1d(size, samples, complex, FFTW_ESTIMATE);
        tosamples = fftw_plan_dft_c2r_1d(size, complex, samples, FFTW_ESTIMATE);
    }
    if (tobins == nullptr || tosamples == nullptr)
        throw std::bad_alloc();
    n = size;
    ++planned;
}

void RealFft::load(const double *x, int count)
{
    std::copy_n(x, count, samples);
    std::fill(samples + count, samples + n, 0.0);
}

const double *RealFft::forward(const double *x, int count)
{
    load(x, count);
    fftw_execute(tobins);
    return bins;
}

MIROVANE_WIDE const double *RealFft::filter(const double *x, int count, const double *h)
{
    load(x, count);
    fftw_execute(tobins);
    for (int k = 0; k <= n / 2; ++k) {
        const double xr = bins[2 * k], xi = bins[2 * k + 1];
        bins[2 * k] = h[2 * k] * xr - h[2 * k + 1] * xi;
        bins[2 * k + 1] = h[2 * k] * xi + h[2 * k + 1] * xr;
    }
    fftw_execute(tosamples);
    return samples;
}

void Correlator::setup(int maxlength, int lags)
{
    // Each block of lags costs a forward and an inverse transform, the
    // window one more forward transform per use; at these sizes a transform
    // takes time about in proportion to its size.
    int best = 4;
    double least = HUGE_VAL;
    for (int size = 4; size < 2 * (maxlength + lags); size *= 2) {
        const int per = size - maxlength + 1;
        if (per < 1)
            continue;
        const int blocks = (lags + per - 1) / per;
        const double cost = double(1 + 2 * blocks) * size;
        if (cost < least) {
            least = cost;
            best = size;
        }
    }
    fft.setup(best);
    length = maxlength;
    spectrum.reset(new double[best + 2]);
}

MIROVANE_WIDE void Correlator::setwindow(const double *w, int count)
{
    length = count;
    const double *bins = fft.forward(w, count);
    const double scale = 1.0 / fft.size();
    for (int k = 0; k <= fft.size() / 2; ++k) {
        spectrum[2 * k] = bins[2 * k] * scale;
        spectrum[2 * k + 1] = -bins[2 * k + 1] * scale;
    }
}

const double *Correlator::correlate(const double *y, int count)
{
    return fft.filter(y, count + length - 1, spectrum.get());
}

}  // namespace Dsp
