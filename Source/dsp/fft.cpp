// SPDX-License-Identifier: AGPL-3.0-or-later
#include "dsp/fft.h"

#include <algorithm>
#include <cmath>

// Marks a loop whose iterations touch disjoint entries: the compiler would
// otherwise check at run time whether the rows of a step overlap, for more
// pairs of rows than it is willing to.
#if defined(__clang__)
#define INDEPENDENT_ITERATIONS _Pragma("clang loop vectorize(assume_safety)")
#elif defined(__GNUC__)
#define INDEPENDENT_ITERATIONS _Pragma("GCC ivdep")
#elif defined(_MSC_VER)
#define INDEPENDENT_ITERATIONS __pragma(loop(ivdep))
#else
#define INDEPENDENT_ITERATIONS
#endif

namespace Dsp {

namespace {

constexpr double pi = 3.14159265358979323846;

// One radix-4 butterfly: inputs x[0], x[quarter], x[2 quarter], x[3 quarter],
// outputs y[0], y[apart], ... , the last three turned by w1, w2, w3 (cos, -sin).
inline void butterfly(const double *xr, const double *xi, int quarter, double *yr, double *yi, int apart,
                      double c1, double s1, double c2, double s2, double c3, double s3)
{
    const double ar = xr[0], ai = xi[0], br = xr[quarter], bi = xi[quarter];
    const double cr = xr[2 * quarter], ci = xi[2 * quarter];
    const double dr = xr[3 * quarter], di = xi[3 * quarter];
    const double apcr = ar + cr, apci = ai + ci, amcr = ar - cr, amci = ai - ci;
    const double bpdr = br + dr, bpdi = bi + di, bmdr = br - dr, bmdi = bi - di;
    yr[0] = apcr + bpdr;
    yi[0] = apci + bpdi;
    const double v1r = amcr + bmdi, v1i = amci - bmdr;  // a - ib - c + id
    const double v2r = apcr - bpdr, v2i = apci - bpdi;
    const double v3r = amcr - bmdi, v3i = amci + bmdr;
    yr[apart] = c1 * v1r - s1 * v1i;
    yi[apart] = c1 * v1i + s1 * v1r;
    yr[2 * apart] = c2 * v2r - s2 * v2i;
    yi[2 * apart] = c2 * v2i + s2 * v2r;
    yr[3 * apart] = c3 * v3r - s3 * v3i;
    yi[3 * apart] = c3 * v3i + s3 * v3r;
}

// s butterflies side by side with the same turns: inputs a quarter apart,
// outputs s apart.
void butterflies(int s, int quarter, double c1, double s1, double c2, double s2, double c3, double s3,
                 const double *__restrict xr, const double *__restrict xi, double *__restrict yr,
                 double *__restrict yi)
{
    // The four output rows are s apart and never overlap.
    INDEPENDENT_ITERATIONS
    for (int q = 0; q < s; ++q)
        butterfly(xr + q, xi + q, quarter, yr + q, yi + q, s, c1, s1, c2, s2, c3, s3);
}

// One radix-4 step of the self-sorting (Stockham) transform over 4*m*s
// points: s interleaved sub-transforms of length 4m take m butterflies each.
// tw holds six rows of m: cos and -sin of 2 pi p j / 4m for j = 1, 2, 3.
void radix4(int m, int s, const double *tw, const double *xr, const double *xi, double *yr, double *yi)
{
    for (int p = 0; p < m; ++p)
        butterflies(s, m * s, tw[p], tw[m + p], tw[2 * m + p], tw[3 * m + p], tw[4 * m + p], tw[5 * m + p],
                    xr + s * p, xi + s * p, yr + 4 * s * p, yi + 4 * s * p);
}

// The first step, where each sub-transform is the whole (s = 1): run along p
// instead, so that it too goes in vector code.
void firstradix4(int m, const double *__restrict tw, const double *__restrict xr, const double *__restrict xi,
                 double *__restrict yr, double *__restrict yi)
{
    INDEPENDENT_ITERATIONS
    for (int p = 0; p < m; ++p)
        butterfly(xr + p, xi + p, m, yr + 4 * p, yi + 4 * p, 1, tw[p], tw[m + p], tw[2 * m + p], tw[3 * m + p],
                  tw[4 * m + p], tw[5 * m + p]);
}

// The last step when the number of radix-4 steps leaves a factor of 2.
void radix2(int s, const double *__restrict xr, const double *__restrict xi, double *__restrict yr,
            double *__restrict yi)
{
    for (int q = 0; q < s; ++q) {
        yr[q] = xr[q] + xr[q + s];
        yi[q] = xi[q] + xi[q + s];
        yr[q + s] = xr[q] - xr[q + s];
        yi[q + s] = xi[q] - xi[q + s];
    }
}

}  // namespace

void RealFft::setup(int size)
{
    n = size;
    const int h = n / 2;
    // Radix-4 stages take 6 * (h/4 + h/16 + ...) < 2h entries, the split 2h.
    twiddles.reset(new double[4 * h]);
    double *tw = twiddles.get();
    for (int l = h; l >= 4; l /= 4) {
        const int m = l / 4;
        for (int j = 1; j <= 3; ++j)
            for (int p = 0; p < m; ++p) {
                tw[(2 * j - 2) * m + p] = std::cos(2.0 * pi * j * p / l);
                tw[(2 * j - 1) * m + p] = -std::sin(2.0 * pi * j * p / l);
            }
        tw += 6 * m;
    }
    tw = twiddles.get() + 2 * h;
    for (int k = 0; k < h; ++k) {
        tw[k] = std::cos(2.0 * pi * k / n);
        tw[h + k] = -std::sin(2.0 * pi * k / n);
    }
    work.reset(new double[2 * n]);
}

void RealFft::halfsize(double *&re, double *&im, double *&sre, double *&sim) const
{
    const int h = n / 2;
    const double *tw = twiddles.get();
    int l = h, s = 1;
    for (; l >= 4; l /= 4, s *= 4) {
        if (s == 1)
            firstradix4(l / 4, tw, re, im, sre, sim);
        else
            radix4(l / 4, s, tw, re, im, sre, sim);
        tw += 6 * (l / 4);
        std::swap(re, sre);
        std::swap(im, sim);
    }
    if (l == 2) {
        radix2(s, re, im, sre, sim);
        std::swap(re, sre);
        std::swap(im, sim);
    }
}

void RealFft::pack(const double *x, int count, double *zr, double *zi) const
{
    // Even samples as the real part, odd ones as the imaginary part.
    const int h = n / 2, pairs = count / 2;
    for (int j = 0; j < pairs; ++j) {
        zr[j] = x[2 * j];
        zi[j] = x[2 * j + 1];
    }
    std::fill(zr + pairs, zr + h, 0.0);
    std::fill(zi + pairs, zi + h, 0.0);
    if (count % 2)
        zr[pairs] = x[count - 1];
}

void RealFft::unpack(const double *zr, const double *zi, double *x) const
{
    for (int j = 0; j < n / 2; ++j) {
        x[2 * j] = zr[j];
        x[2 * j + 1] = zi[j];
    }
}

void RealFft::forward(const double *x, int count, double *re, double *im)
{
    const int h = n / 2;
    double *zr = work.get(), *zi = zr + h, *sr = zi + h, *si = sr + h;
    pack(x, count, zr, zi);
    halfsize(zr, zi, sr, si);
    const double *c = twiddles.get() + 2 * h, *sn = c + h;
    re[0] = zr[0] + zi[0];
    im[0] = 0.0;
    re[h] = zr[0] - zi[0];
    im[h] = 0.0;
    // Untangle the two half-size transforms, X = E + w O, bins k and h - k
    // together: there w turns into (-cos, -sin). No two pairs share a bin.
    INDEPENDENT_ITERATIONS
    for (int k = 1; k < h / 2; ++k) {
        const double er = zr[k] + zr[h - k], ei = zi[k] - zi[h - k];
        const double orr = zi[k] + zi[h - k], oi = zr[h - k] - zr[k];
        const double wr = c[k] * orr - sn[k] * oi, wi = c[k] * oi + sn[k] * orr;
        re[k] = 0.5 * (er + wr);
        im[k] = 0.5 * (ei + wi);
        re[h - k] = 0.5 * (er - wr);
        im[h - k] = 0.5 * (wi - ei);
    }
    re[h / 2] = zr[h / 2];
    im[h / 2] = -zi[h / 2];
}

void RealFft::inverse(const double *re, const double *im, double *x)
{
    const int h = n / 2;
    double *zr = work.get(), *zi = zr + h, *sr = zi + h, *si = sr + h;
    const double *c = twiddles.get() + 2 * h, *sn = c + h;
    // Twice the half-size spectrum E + i O, from X = E + w O, bins k and
    // h - k together.
    zr[0] = re[0] + re[h];
    zi[0] = re[0] - re[h];
    INDEPENDENT_ITERATIONS
    for (int k = 1; k < h / 2; ++k) {
        const double ar = re[k] + re[h - k], ai = im[k] - im[h - k];
        const double br = re[k] - re[h - k], bi = im[k] + im[h - k];
        const double ur = c[k] * bi - sn[k] * br, vr = c[k] * br + sn[k] * bi;
        zr[k] = ar - ur;
        zi[k] = ai + vr;
        zr[h - k] = ar + ur;
        zi[h - k] = vr - ai;
    }
    zr[h / 2] = 2.0 * re[h / 2];
    zi[h / 2] = -2.0 * im[h / 2];
    // The inverse is the forward transform with real and imaginary swapped.
    halfsize(zi, zr, si, sr);
    unpack(zr, zi, x);
}

void RealFft::filter(const double *x, int count, const double *hre, const double *him, double *out)
{
    const int h = n / 2;
    double *zr = work.get(), *zi = zr + h, *sr = zi + h, *si = sr + h;
    pack(x, count, zr, zi);
    halfsize(zr, zi, sr, si);
    const double *c = twiddles.get() + 2 * h, *sn = c + h;
    // In one pass, bins k and h - k together: the spectrum of x untangled as
    // in forward, times the given one, and tangled again as in inverse.
    const double first = hre[0] * (zr[0] + zi[0]), last = hre[h] * (zr[0] - zi[0]);
    zr[0] = first + last;
    zi[0] = first - last;
    INDEPENDENT_ITERATIONS
    for (int k = 1; k < h / 2; ++k) {
        const double er = zr[k] + zr[h - k], ei = zi[k] - zi[h - k];
        const double orr = zi[k] + zi[h - k], oi = zr[h - k] - zr[k];
        const double wr = c[k] * orr - sn[k] * oi, wi = c[k] * oi + sn[k] * orr;
        const double xkr = 0.5 * (er + wr), xki = 0.5 * (ei + wi);
        const double xmr = 0.5 * (er - wr), xmi = 0.5 * (wi - ei);
        const double pkr = hre[k] * xkr - him[k] * xki, pki = hre[k] * xki + him[k] * xkr;
        const double pmr = hre[h - k] * xmr - him[h - k] * xmi, pmi = hre[h - k] * xmi + him[h - k] * xmr;
        const double ar = pkr + pmr, ai = pki - pmi, br = pkr - pmr, bi = pki + pmi;
        const double ur = c[k] * bi - sn[k] * br, vr = c[k] * br + sn[k] * bi;
        zr[k] = ar - ur;
        zi[k] = ai + vr;
        zr[h - k] = ar + ur;
        zi[h - k] = vr - ai;
    }
    const double xr = zr[h / 2], xi = -zi[h / 2];
    zr[h / 2] = 2.0 * (hre[h / 2] * xr - him[h / 2] * xi);
    zi[h / 2] = -2.0 * (hre[h / 2] * xi + him[h / 2] * xr);
    halfsize(zi, zr, si, sr);
    unpack(zr, zi, out);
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
    spectrum.reset(new double[2 * (best / 2 + 1)]);
    result.reset(new double[best]);
}

void Correlator::setwindow(const double *w, int count)
{
    const int h = fft.size() / 2;
    length = count;
    double *re = spectrum.get(), *im = re + h + 1;
    fft.forward(w, count, re, im);
    const double scale = 1.0 / fft.size();
    for (int k = 0; k <= h; ++k) {
        re[k] *= scale;
        im[k] *= -scale;
    }
}

const double *Correlator::correlate(const double *y, int count)
{
    const int h = fft.size() / 2;
    fft.filter(y, count + length - 1, spectrum.get(), spectrum.get() + h + 1, result.get());
    return result.get();
}

}  // namespace Dsp
