// SPDX-License-Identifier: AGPL-3.0-or-later
// Recursive filters of the pitch engine: analog prototypes (elliptic and
// Butterworth), bilinear transforms with prewarping, and a cascade of
// second-order sections run in Direct Form II.
#pragma once

#include <algorithm>
#include <complex>

namespace Dsp {

using complex_t = std::complex<double>;

// Roots of one second-order section. A single-pole entry has its second pole
// and second zero exactly 0 and describes a first-order section.
struct SectionRoots {
    complex_t pole1;
    complex_t pole2;
    complex_t zero1;
    complex_t zero2;

    bool isSinglePole() const { return pole2 == complex_t() && zero2 == complex_t(); }
};

// A pole/zero layout, analog (s-plane) or digital (z-plane). Entry i holds
// poles 2i and 2i+1; the storage belongs to the enclosing filter object.
class LayoutBase {
public:
    LayoutBase(SectionRoots *storage, int capacity);

    void reset() { poles = 0; }
    void addSingle(complex_t pole, complex_t zero);
    void addPair(complex_t pole, complex_t zero);  // adds p, p*, z, z*

    const SectionRoots &entry(int i) const { return roots[i]; }
    int entries() const { return (poles + 1) / 2; }

    int poles = 0;
    int capacity;
    SectionRoots *roots;
    double normalw = 0.0;     // radians per sample for a digital layout
    double normalgain = 1.0;
};

// Coefficients of one section, in stored order. a0 is always 1.
// y[n] = b0 w[n] + b1 w[n-1] + b2 w[n-2],  w[n] = x[n] - a1 w[n-1] - a2 w[n-2]
struct Section {
    double a0 = 1.0, a1 = 0.0, a2 = 0.0, b1 = 0.0, b2 = 0.0, b0 = 1.0;
};

class Cascade {
public:
    Cascade(Section *storage, int capacity) : capacity(capacity), sections(storage) {}

    // Rewrites every section from the layout and normalises the gain of the
    // whole chain at the layout's normal frequency (first section only).
    void setLayout(const LayoutBase &layout);

    // Complex response at w radians per sample.
    complex_t response(double w) const;

    int count = 0;
    int capacity;
    Section *sections;
};

// Direct Form II memory of one section.
struct SectionState {
    double s1 = 0.0;
    double s2 = 0.0;
};

// Processing state kept beside a filter object. The guard offset alternates
// sign every sample and keeps the recursion out of denormal numbers.
template <int Sections>
struct CascadeState {
    CascadeState() : states(storage) {}
    CascadeState(const CascadeState &) = delete;
    CascadeState &operator=(const CascadeState &) = delete;

    double process(double x, const Cascade &cascade)
    {
        guard = -guard;
        const Section *sec = cascade.sections;
        double y = x;
        for (int i = 0; i < cascade.count; ++i)
            y = step(y, sec[i], states[i], i == 0 ? guard : 0.0);
        return y;
    }

    void processInPlace(double *x, int n, const Cascade &cascade)
    {
        run(x, n, cascade, [x](int i, double y) { x[i] = y; });
    }

    // x[0 .. n) through the cascade, each output y handed on as put(i, y),
    // so that what follows the filter runs in the same loop.
    template <class Put>
    void run(const double *x, int n, const Cascade &cascade, Put put)
    {
        if (cascade.count != Sections) {
            for (int i = 0; i < n; ++i)
                put(i, process(x[i], cascade));
            return;
        }
        // The same steps with coefficients and memory held in locals: through
        // the pointers, every store put makes might change them, and each
        // sample would wait for them to come back from memory.
        Section sec[Sections];
        SectionState st[Sections];
        std::copy(cascade.sections, cascade.sections + Sections, sec);
        std::copy(states, states + Sections, st);
        double g = guard;
        for (int i = 0; i < n; ++i) {
            g = -g;
            double y = x[i];
            for (int k = 0; k < Sections; ++k)
                y = step(y, sec[k], st[k], k == 0 ? g : 0.0);
            put(i, y);
        }
        std::copy(st, st + Sections, states);
        guard = g;
    }

    double guard = 1e-8;
    SectionState *states;
    SectionState storage[Sections];

private:
    static double step(double x, const Section &sec, SectionState &st, double offset)
    {
        const double w = x - sec.a1 * st.s1 - sec.a2 * st.s2 + offset;
        const double y = sec.b0 * w + sec.b1 * st.s1 + sec.b2 * st.s2;
        st.s2 = st.s1;
        st.s1 = w;
        return y;
    }
};

// The 8-pole elliptic (Cauer) analog low-pass with its design cache.
class EllipticPrototype {
public:
    EllipticPrototype(SectionRoots *storage, int capacity) : analog(storage, capacity) {}

    // Designs the prototype unless the cache already holds this design.
    void design(int poles, double rippledb, double rolloff);

    LayoutBase analog;
    int designedpoles = -1;
    double ripple = 0.0;
    double rolloffsetting = 0.0;
};

// The 1-pole Butterworth analog low-pass with its design cache.
class ButterworthPrototype {
public:
    ButterworthPrototype(SectionRoots *storage, int capacity) : analog(storage, capacity) {}

    void design(int poles);

    LayoutBase analog;
    int designedpoles = -1;
};

void bilinearLowPass(double fc, LayoutBase &digital, const LayoutBase &analog);
void bilinearHighPass(double fc, LayoutBase &digital, const LayoutBase &analog);

// 8-pole elliptic low-pass, 0.4 dB ripple, four sections.
class EllipticLowPass {
public:
    static constexpr int order = 8;
    static constexpr int sectioncount = 4;
    static constexpr double rippledb = 0.4;
    static constexpr double rolloff = -2.0;

    EllipticLowPass();
    EllipticLowPass(const EllipticLowPass &) = delete;
    EllipticLowPass &operator=(const EllipticLowPass &) = delete;

    // fc: cutoff as a fraction of the sample rate, 0 < fc < 0.5.
    void setup(double fc);
    bool designed() const { return digital.poles > 0; }

    Cascade cascade;
    LayoutBase digital;
    EllipticPrototype prototype;

private:
    Section sectionstore[sectioncount];
    SectionRoots digitalstore[sectioncount];
    SectionRoots analogstore[sectioncount];
};

// 1-pole Butterworth high-pass, one section.
class ButterworthHighPass {
public:
    ButterworthHighPass();
    ButterworthHighPass(const ButterworthHighPass &) = delete;
    ButterworthHighPass &operator=(const ButterworthHighPass &) = delete;

    // fc: corner as a fraction of the sample rate.
    void setup(double fc);

    Cascade cascade;
    LayoutBase digital;
    ButterworthPrototype prototype;

private:
    Section sectionstore[1];
    SectionRoots digitalstore[1];
    SectionRoots analogstore[1];
};

}  // namespace Dsp
