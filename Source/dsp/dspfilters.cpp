// SPDX-License-Identifier: AGPL-3.0-or-later
#include "dsp/dspfilters.h"

#include <cmath>
#include <limits>

#include "support/mathconst.h"

namespace Dsp {

namespace {

constexpr complex_t j(0.0, 1.0);
constexpr complex_t infinity(std::numeric_limits<double>::infinity(), 0.0);

// Descending Landen moduli of k, down to the first one a double no longer
// tells from zero. Quadratic convergence keeps the list short for any k < 1.
struct LandenSequence {
    static constexpr int maxsteps = 16;

    explicit LandenSequence(double k)
    {
        while (k > std::numeric_limits<double>::epsilon() && count < maxsteps) {
            const double q = k / (1.0 + std::sqrt(1.0 - k * k));
            k = q * q;
            moduli[count++] = k;
        }
    }

    double moduli[maxsteps];
    int count = 0;
};

// Lifts sin or cos of u*pi/2 (modulus 0) through the ascending Landen
// transformations to sn or cd of modulus k.
complex_t landenAscent(complex_t w, double k)
{
    const LandenSequence landen(k);
    for (int n = landen.count - 1; n >= 0; --n)
        w = (1.0 + landen.moduli[n]) * w / (1.0 + landen.moduli[n] * w * w);
    return w;
}

// Jacobi functions with u in units of the quarter period: cde(u, k) = cd(u K, k).
complex_t cde(complex_t u, double k) { return landenAscent(std::cos(u * (pi / 2.0)), k); }
complex_t sne(complex_t u, double k) { return landenAscent(std::sin(u * (pi / 2.0)), k); }

// Inverse of sne: the u with sn(u K, k) = w.
complex_t asne(complex_t w, double k)
{
    const LandenSequence landen(k);
    double previous = k;
    for (int n = 0; n < landen.count; ++n) {
        w = 2.0 * w / ((1.0 + landen.moduli[n]) * (1.0 + std::sqrt(1.0 - previous * previous * w * w)));
        previous = landen.moduli[n];
    }
    return std::asin(w) * (2.0 / pi);
}

// The two coefficients of 1 + c1 x + c2 x^2 whose roots in 1/x are r1, r2.
struct Quadratic {
    double c1;
    double c2;
};

Quadratic quadraticFromRoots(complex_t r1, complex_t r2)
{
    if (r1.imag() != 0.0)
        return {-2.0 * r1.real(), std::norm(r1)};
    return {-(r1 + r2).real(), (r1 * r2).real()};
}

// z = (1 + f s) / (1 - f s); the analog zero at infinity lands on z = -1.
complex_t bilinear(complex_t s, double f)
{
    if (std::isinf(s.real()))
        return -1.0;
    return (1.0 + f * s) / (1.0 - f * s);
}

// Rebuilds the digital layout from the analog one with every root mapped to
// sign * bilinear(s, f); the high-pass is the negated low-pass mapping.
void transform(double f, double sign, LayoutBase &digital, const LayoutBase &analog)
{
    digital.reset();
    const int pairs = analog.poles / 2;
    for (int i = 0; i < pairs; ++i) {
        const SectionRoots &roots = analog.entry(i);
        digital.addPair(sign * bilinear(roots.pole1, f), sign * bilinear(roots.zero1, f));
    }
    if (analog.poles % 2 == 1) {
        const SectionRoots &roots = analog.entry(pairs);
        digital.addSingle(sign * bilinear(roots.pole1, f), sign * bilinear(roots.zero1, f));
    }
    digital.normalgain = analog.normalgain;
}

}  // namespace

LayoutBase::LayoutBase(SectionRoots *storage, int capacity) : capacity(capacity), roots(storage) {}

void LayoutBase::addSingle(complex_t pole, complex_t zero)
{
    roots[poles / 2] = {pole, complex_t(), zero, complex_t()};
    poles += 1;
}

void LayoutBase::addPair(complex_t pole, complex_t zero)
{
    roots[poles / 2] = {pole, std::conj(pole), zero, std::conj(zero)};
    poles += 2;
}

void Cascade::setLayout(const LayoutBase &layout)
{
    count = (layout.poles + 1) / 2;
    for (int i = 0; i < count; ++i) {
        const SectionRoots &roots = layout.entry(i);
        Section &section = sections[i];
        section.a0 = 1.0;
        if (roots.isSinglePole()) {
            // The numerator is -z + 1/z rather than 1 - z/z: a one-pole section
            // inverts polarity, which the rectifying transient detector ignores.
            section.a1 = -roots.pole1.real();
            section.a2 = 0.0;
            section.b0 = -roots.zero1.real();
            section.b1 = 1.0;
            section.b2 = 0.0;
        } else {
            const Quadratic den = quadraticFromRoots(roots.pole1, roots.pole2);
            const Quadratic num = quadraticFromRoots(roots.zero1, roots.zero2);
            section.a1 = den.c1;
            section.a2 = den.c2;
            section.b0 = 1.0;
            section.b1 = num.c1;
            section.b2 = num.c2;
        }
    }

    const double scale = layout.normalgain / std::abs(response(layout.normalw));
    sections[0].b0 *= scale;
    sections[0].b1 *= scale;
    sections[0].b2 *= scale;
}

complex_t Cascade::response(double w) const
{
    const complex_t u = std::polar(1.0, -w);
    complex_t numerator = 1.0;
    complex_t denominator = 1.0;
    for (int i = 0; i < count; ++i) {
        const Section &s = sections[i];
        numerator *= s.b0 + (s.b1 + s.b2 * u) * u;
        denominator *= s.a0 + (s.a1 + s.a2 * u) * u;
    }
    return numerator / denominator;
}

// Orfanidis' formulation: Landen transformations evaluate the Jacobi
// functions at complex arguments, so the poles come out directly. Even orders
// only: there the ripple's bottom sits at DC, which sets the normal gain.
void EllipticPrototype::design(int poles, double rippledb, double rolloff)
{
    if (designedpoles == poles && ripple == rippledb && rolloffsetting == rolloff)
        return;
    designedpoles = poles;
    ripple = rippledb;
    rolloffsetting = rolloff;
    analog.reset();

    const double selectivity = 1.0 + 5.0 * std::exp(rolloff - 1.0);
    const double k = 1.0 / selectivity;
    const double eps = std::sqrt(std::pow(10.0, rippledb / 10.0) - 1.0);
    const int pairs = poles / 2;
    auto offset = [poles](int i) { return (2.0 * i - 1.0) / poles; };

    // Degree equation: the modulus k1 = eps / eps_stop this order allows.
    double k1 = std::pow(k, poles);
    for (int i = 1; i <= pairs; ++i)
        k1 *= std::pow(sne(offset(i), k).real(), 4);

    // v0 = -j asne(j / eps, k1) / N; asne maps the imaginary axis onto itself.
    const double v0 = asne(complex_t(0.0, 1.0 / eps), k1).imag() / poles;

    // Entry i pairs the i-th sharpest pole with the i-th highest zero.
    for (int i = 1; i <= pairs; ++i) {
        const complex_t pole = j * cde(complex_t(offset(i), -v0), k);
        const complex_t zero = j / (k * sne(offset(i), k).real());
        analog.addPair(pole, zero);
    }
    analog.normalw = 0.0;
    analog.normalgain = std::pow(10.0, -rippledb / 20.0);
}

// The engine's DC blocker needs the first-order prototype only.
void ButterworthPrototype::design(int poles)
{
    if (designedpoles == poles)
        return;
    designedpoles = poles;
    analog.reset();
    analog.addSingle(-1.0, infinity);
    analog.normalw = 0.0;
    analog.normalgain = 1.0;
}

void bilinearLowPass(double fc, LayoutBase &digital, const LayoutBase &analog)
{
    transform(std::tan(pi * fc), 1.0, digital, analog);
    digital.normalw = analog.normalw;
}

void bilinearHighPass(double fc, LayoutBase &digital, const LayoutBase &analog)
{
    transform(1.0 / std::tan(pi * fc), -1.0, digital, analog);
    digital.normalw = pi - analog.normalw;
}

EllipticLowPass::EllipticLowPass()
    : cascade(sectionstore, sectioncount), digital(digitalstore, order), prototype(analogstore, order)
{
}

void EllipticLowPass::setup(double fc)
{
    prototype.design(order, rippledb, rolloff);
    bilinearLowPass(fc, digital, prototype.analog);
    cascade.setLayout(digital);
}

ButterworthHighPass::ButterworthHighPass()
    : cascade(sectionstore, 1), digital(digitalstore, 1), prototype(analogstore, 1)
{
}

void ButterworthHighPass::setup(double fc)
{
    prototype.design(1);
    bilinearHighPass(fc, digital, prototype.analog);
    cascade.setLayout(digital);
}

}  // namespace Dsp
