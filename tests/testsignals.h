// SPDX-License-Identifier: AGPL-3.0-or-later
// Test signals and measurements that know nothing of the plug-in's own code.
#pragma once

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include "support/mathconst.h"

namespace testsignals {

using ::pi;

using signal = std::vector<double>;

inline signal silence(int n) { return signal(n, 0.0); }

inline signal tone(double freq, double rate, int n, double amp = 0.5, double phase = 0.0)
{
    signal x(n);
    for (int i = 0; i < n; ++i)
        x[i] = amp * std::sin(2.0 * pi * freq * i / rate + phase);
    return x;
}

// Partials k = 1 ... partials at 1/k, below 0.45 of the rate; amp is the sum
// of the partial amplitudes, so the peak never exceeds it.
inline signal harmonictone(double freq, double rate, int n, double amp = 0.5, int partials = 8)
{
    signal x(n, 0.0);
    double sum = 0.0;
    for (int k = 1; k <= partials && k * freq < 0.45 * rate; ++k)
        sum += 1.0 / k;
    for (int k = 1; k <= partials && k * freq < 0.45 * rate; ++k) {
        const double a = amp / (k * sum);
        for (int i = 0; i < n; ++i)
            x[i] += a * std::sin(2.0 * pi * k * freq * i / rate + 0.3 * k);
    }
    return x;
}

// A sung vowel: a pulse train at freq through a cascade of two-pole
// resonators at the formant frequencies (bandwidths in Hz beside them), with
// a first-order glottal roll-off. Scaled to a peak of amp.
inline signal vowel(double freq, double rate, int n, const std::vector<std::pair<double, double>> &formants,
                    double amp = 0.5)
{
    signal x(n, 0.0);
    double phase = 0.0, glottal = 0.0;
    for (int i = 0; i < n; ++i) {
        phase += freq / rate;
        double pulse = 0.0;
        if (phase >= 1.0) {
            phase -= 1.0;
            pulse = 1.0;
        }
        glottal = 0.97 * glottal + pulse;
        x[i] = glottal;
    }
    for (const auto &[f, bw] : formants) {
        const double r = std::exp(-pi * bw / rate);
        const double a1 = -2.0 * r * std::cos(2.0 * pi * f / rate), a2 = r * r;
        double y1 = 0.0, y2 = 0.0;
        for (double &v : x) {
            const double y = (1.0 + a1 + a2) * v - a1 * y1 - a2 * y2;
            y2 = y1;
            y1 = y;
            v = y;
        }
    }
    double peak = 0.0;
    for (double v : x)
        peak = std::max(peak, std::fabs(v));
    for (double &v : x)
        v *= peak > 0.0 ? amp / peak : 0.0;
    return x;
}

// Uniform white noise in [-amp, amp].
inline signal noise(int n, double amp = 0.5, uint32_t seed = 1)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> dist(-amp, amp);
    signal x(n);
    for (double &v : x)
        v = dist(gen);
    return x;
}

inline signal join(signal a, const signal &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

inline signal onsetaftersilence(int lead, const signal &x) { return join(silence(lead), x); }

inline double energy(const double *x, int n)
{
    double s = 0.0;
    for (int i = 0; i < n; ++i)
        s += x[i] * x[i];
    return s;
}

inline double rms(const double *x, int n) { return n > 0 ? std::sqrt(energy(x, n) / n) : 0.0; }

inline double cents(double freq, double ref) { return 1200.0 * std::log2(freq / ref); }

// In-place radix-2 FFT; the size must be a power of two.
inline void fft(std::vector<std::complex<double>> &a)
{
    const size_t n = a.size();
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(a[i], a[j]);
    }
    for (size_t len = 2; len <= n; len <<= 1) {
        const std::complex<double> w = std::polar(1.0, -2.0 * pi / len);
        for (size_t i = 0; i < n; i += len) {
            std::complex<double> wk = 1.0;
            for (size_t k = 0; k < len / 2; ++k, wk *= w) {
                const std::complex<double> u = a[i + k], v = a[i + k + len / 2] * wk;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
            }
        }
    }
}

// x[0 .. n) under a Hann window.
inline signal hann(const double *x, int n)
{
    signal xw(n);
    for (int i = 0; i < n; ++i)
        xw[i] = x[i] * (0.5 - 0.5 * std::cos(2.0 * pi * (i + 0.5) / n));
    return xw;
}

// Magnitude of the transform of the windowed x at freq (Hz).
inline double dtft(const signal &xw, double freq, double rate)
{
    const std::complex<double> step = std::polar(1.0, -2.0 * pi * freq / rate);
    std::complex<double> rot = 1.0, sum = 0.0;
    for (size_t i = 0; i < xw.size(); ++i) {
        sum += xw[i] * rot;
        rot *= step;
        if ((i & 1023) == 1023)
            rot /= std::abs(rot);
    }
    return std::abs(sum);
}

// Frequency of the strongest spectral peak of x[0 .. n) between lo and hi Hz:
// Hann window, zero-padded FFT for the bin, then a golden-section zoom on the
// exact transform. On clean tones of a second or so it is good to a few
// thousandths of a cent.
inline double peakfrequency(const double *x, int n, double rate, double lo, double hi)
{
    const signal xw = hann(x, n);
    size_t size = 1;
    while (size < 4 * size_t(n))
        size <<= 1;
    std::vector<std::complex<double>> bins(size);
    std::copy(xw.begin(), xw.end(), bins.begin());
    fft(bins);

    const double binhz = rate / size;
    const size_t first = std::max<size_t>(1, size_t(std::ceil(lo / binhz)));
    const size_t last = std::min(size / 2 - 1, size_t(hi / binhz));
    size_t peak = first;
    for (size_t b = first; b <= last; ++b)
        if (std::abs(bins[b]) > std::abs(bins[peak]))
            peak = b;

    double a = (peak - 1.0) * binhz, b = (peak + 1.0) * binhz;
    const double g = (std::sqrt(5.0) - 1.0) / 2.0;
    double c = b - g * (b - a), d = a + g * (b - a);
    double fc = dtft(xw, c, rate), fd = dtft(xw, d, rate);
    while (b - a > 1e-6) {
        if (fc > fd) {
            b = d;
            d = c;
            fd = fc;
            c = b - g * (b - a);
            fc = dtft(xw, c, rate);
        } else {
            a = c;
            c = d;
            fc = fd;
            d = a + g * (b - a);
            fd = dtft(xw, d, rate);
        }
    }
    return 0.5 * (a + b);
}

inline double peakfrequency(const signal &x, int from, int n, double rate, double lo = 20.0, double hi = 4000.0)
{
    return peakfrequency(x.data() + from, n, rate, lo, hi);
}

// Peaks of the spectral envelope of x[from, from + n) below 4 kHz: an LPC
// fit of the given order (autocorrelation method, Hamming window, light
// pre-emphasis), its magnitude scanned in 5 Hz steps.
inline std::vector<double> envelopepeaks(const signal &x, int from, int n, double rate, int order = 40)
{
    signal w(n);
    for (int i = 0; i < n; ++i)
        w[i] = x[from + i] * (0.54 - 0.46 * std::cos(2.0 * pi * i / (n - 1)));
    for (int i = n - 1; i > 0; --i)
        w[i] -= 0.9 * w[i - 1];
    std::vector<double> r(order + 1, 0.0);
    for (int k = 0; k <= order; ++k)
        for (int i = k; i < n; ++i)
            r[k] += w[i] * w[i - k];
    r[0] *= 1.0001;
    std::vector<double> a(order + 1, 0.0), before;
    a[0] = 1.0;
    double err = r[0];
    for (int i = 1; i <= order; ++i) {
        double acc = r[i];
        for (int j = 1; j < i; ++j)
            acc += a[j] * r[i - j];
        const double k = -acc / err;
        before = a;
        for (int j = 1; j < i; ++j)
            a[j] = before[j] + k * before[i - j];
        a[i] = k;
        err *= 1.0 - k * k;
    }
    std::vector<double> peaks;
    double older = 0.0, old = 0.0;
    for (double f = 50.0; f < 4000.0; f += 5.0) {
        std::complex<double> sum = 0.0;
        for (int k = 0; k <= order; ++k)
            sum += a[k] * std::polar(1.0, -2.0 * pi * f * k / rate);
        const double level = -std::log(std::abs(sum));
        if (f > 60.0 && old > older && old > level)
            peaks.push_back(f - 5.0);
        older = old;
        old = level;
    }
    return peaks;
}

}  // namespace testsignals
