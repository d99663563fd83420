// SPDX-License-Identifier: AGPL-3.0-or-later
// The small numeric kernels the detector and the voices share.
//
// The fast searches' rule. A search by FFT or in vector lanes sums in
// another order than its plain loop, so its values differ from the plain
// ones by rounding, which depends on the machine and on FFTW's plan. A
// decision is therefore taken on fast values only where their rounding
// bound shows that the plain loop's comparison comes out the same for every
// value within it; anywhere closer (and on any not-a-number) the plain loop,
// or the plain sum recomputed, decides. The decisions are then the plain
// loop's, bit for bit: the period candidate and its pitch class, the splice
// offset, the attack test. Values may carry rounding: the difference values and what is read
// from them alone, the refined frequency and whether the period is clear.
// Only the natural voice's samples depend on values, and a grain voice's
// where its ratio follows the sung note itself (a held note or a chord tone
// in Keyboard-Force); every other grain voice's samples follow from the
// decisions alone.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace kernels {

// Where the plain searches start the least value so far: a value must lie
// below it to be taken.
inline constexpr double nonesofar = 1000000.0;

// n zeros in buf: a new array when resizing, else the one it has cleared
// (a restart on the audio thread must not allocate).
inline void fresh(std::unique_ptr<double[]> &buf, bool resize, int n)
{
    if (resize)
        buf.reset(new double[n]());
    else
        std::fill_n(buf.get(), n, 0.0);
}

// value moved toward target by rise when below it, by fall when above, and
// never past it: a gain ramped a fixed step a sample.
inline double toward(double value, double target, double rise, double fall)
{
    return value < target ? std::min(target, value + rise) : std::max(target, value - fall);
}

// Moves the entries from `from` up to `fill` to the front.
inline void shiftleft(double *buf, int from, int fill)
{
    if (fill > from)
        std::memmove(buf, buf + from, sizeof(double) * (fill - from));
}

// Sum of the squared differences of a[0 .. n) and b[0 .. n), in this order:
// every search sums this way, so a fast one can repeat a plain sum exactly.
inline double squareddistance(const double *a, const double *b, int n)
{
    double e = 0.0;
    for (int k = 0; k < n; ++k) {
        const double d = a[k] - b[k];
        e += d * d;
    }
    return e;
}

// out[i] = start + term(0) + ... + term(i), for i < n. Four stretches are
// summed side by side, so that the additions need not wait for each other,
// and then each is carried on from the total before it.
template <class Term>
inline void runningsum(int n, double start, double *out, Term term)
{
    const int q = n / 4;
    double s0 = start, s1 = 0.0, s2 = 0.0, s3 = 0.0;
    for (int i = 0; i < q; ++i) {
        s0 += term(i);
        s1 += term(q + i);
        s2 += term(2 * q + i);
        s3 += term(3 * q + i);
        out[i] = s0;
        out[q + i] = s1;
        out[2 * q + i] = s2;
        out[3 * q + i] = s3;
    }
    for (int k = 1; k < 4; ++k) {
        const double carry = out[k * q - 1];
        for (int i = k * q; i < (k + 1) * q; ++i)
            out[i] += carry;
    }
    for (int i = 4 * q; i < n; ++i)
        out[i] = (i == 0 ? start : out[i - 1]) + term(i);
}

// energy[i] = sum of x[0 .. i) squared, for i = 0 ... n. (Both are built
// for AVX2 too: the attribute goes on the definitions alone, so that callers
// reach the copy the loader picked.)
void runningenergy(const double *x, int n, double *energy);
// The sum of a[k] b[k] over k < n.
double dot(const double *a, const double *b, int n);
// The smallest of x[0 .. n) and the largest magnitude, passing over any
// not-a-number (HUGE_VAL and 0 when there is none).
struct extent {
    double least = HUGE_VAL;
    double largest = 0.0;
};
extent extentof(const double *x, int n);
// d[i] = (from + i) d[i] / sum[i] for i < n, the cumulative-mean-normalised
// differences of the lags from `from` on; and the extents of the new d and
// of sum.
struct extents {
    extent values, sums;
};
extents normalise(double *d, const double *sum, int from, int n);

// The first j from `from` up to `end` with marks[j] not 0, or end. Markers
// are rare, so whole blocks are passed over while they hold only zero bits.
inline int nextmark(const double *marks, int from, int end)
{
    static constexpr double zeros[32] = {};
    int j = from;
    while (j + 32 <= end && std::memcmp(marks + j, zeros, sizeof zeros) == 0)
        j += 32;
    while (j < end && marks[j] == 0.0)
        ++j;
    return j;
}

// The vertex of the parabola through (-1, before), (0, at), (1, after),
// whose curvature before - 2 at + after is curve (not 0): its offset from 0,
// held within half a sample either way.
inline double vertex(double before, double after, double curve)
{
    return std::clamp(0.5 * (before - after) / curve, -0.5, 0.5);
}

// How far an error or difference sum from a correlation by FFT may lie from
// the plain sum, for stretches of this energy: the rounding of either comes
// to about 1e-13 of it at the lengths used, so this leaves a wide margin.
inline double roundingbound(double energy) { return 1e-10 * energy; }

// Four-point cubic (Catmull-Rom) interpolation at fraction f between
// x[i] and x[i + 1]: the weights of x[i - 1], x[i], x[i + 1], x[i + 2].
struct cubicweights {
    explicit cubicweights(double f)
        : m(f * (-0.5 + f * (1.0 - 0.5 * f))), a(1.0 + f * f * (-2.5 + 1.5 * f)), b(f * (0.5 + f * (2.0 - 1.5 * f))),
          c(f * f * (-0.5 + 0.5 * f))
    {
    }
    double at(const double *x) const { return m * x[-1] + a * x[0] + b * x[1] + c * x[2]; }
    double m, a, b, c;
};

// Cubic interpolation of x at pos; a whole position reads only its own
// sample.
inline double cubicat(const double *x, double pos)
{
    const int i = int(pos);
    const double f = pos - i;
    return f == 0.0 ? x[i] : cubicweights(f).at(x + i);
}

}  // namespace kernels
