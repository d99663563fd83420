// SPDX-License-Identifier: AGPL-3.0-or-later
// The harmony voice of one channel: period detection, choice of the pitch
// ratio, transient-aware waveform-similarity time stretch, anti-aliasing
// low-pass and resampling.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "dsp/dspfilters.h"
#include "dsp/fft.h"

// What the owner changed since the engine was last prepared.
enum pfxchangetype : int32_t {
    pfxchange_none = -1,
    pfxchange_harmony = 0,  // a control other than detune: full prepharmony
    pfxchange_detune = 1,   // detune only: new ratio, the stream keeps running
    pfxchange_reinit = 2,   // the owner calls init instead
};

// What the ratio follows.
enum : int32_t {
    pfxmode_fixed = 0,     // semitones
    pfxmode_harmony = 1,   // detected pitch class through pharmonies
    pfxmode_keymodu = 2,   // semitones plus the held note
    pfxmode_keyforce = 3,  // from the detected pitch class to the held note
};

// How the voice is made.
enum : int32_t {
    pfxvoice_classic = 0,  // integer hop: the original engine, sample for sample
    pfxvoice_exact = 1,    // the same grains, resampled by the true ratio
    pfxvoice_natural = 2,  // pitch-synchronous overlap-add: formants stay put
};

// Frequency ratios of 1 ... 12 equal-tempered semitones.
inline constexpr double pscales[12] = {
    1.0594630943593, 1.1224620483094, 1.1892071150027, 1.2599210498949,
    1.33483985417,   1.4142135623731, 1.4983070768767, 1.5874010519682,
    1.6817928305074, 1.7817974362807, 1.8877486253634, 2.0,
};

// Harmony rows (2nd ... 7th) by pitch class counted from A in the reference
// key "C  / Am"; each entry indexes pscales.
inline constexpr int32_t pharmonies[6][12] = {
    {1, 1, 2, 1, 1, 1, 1, 2, 1, 1, 1, 1},
    {2, 2, 2, 3, 3, 2, 2, 2, 3, 3, 3, 3},
    {4, 4, 4, 4, 4, 4, 4, 4, 3, 3, 3, 3},
    {6, 6, 5, 6, 6, 6, 6, 6, 6, 6, 6, 6},
    {7, 7, 7, 8, 8, 8, 8, 7, 8, 8, 8, 8},
    {9, 9, 9, 10, 10, 9, 9, 9, 10, 10, 9, 9},
};

class ppitchfx {
public:
    ppitchfx() = default;
    ppitchfx(const ppitchfx &) = delete;
    ppitchfx &operator=(const ppitchfx &) = delete;

    // Sizes everything for the rate and restarts the stream; at the rate it
    // was last sized for it only clears, never allocates. change points at
    // the owner's pending change and must outlive the engine.
    void init(double rate, std::atomic<pfxchangetype> *change);
    // Applies changed controls.
    void prepharmony();
    // Reads n samples, writes n samples of the voice; in and out may be the
    // same array.
    void push(const double *in, double *out, int n);

    // Ratio rule for pitch class w (0 = A ... 11 = G#), detune step and the
    // quantities derived from the ratio.
    void setratio(int w);

    // Period estimate over x (cumulative-mean-normalised difference, absolute
    // threshold): the candidate lag, with the difference values left in diff.
    // The reference: plain running sums, one lag after the other.
    static int periodestimateplain(const double *x, int lagcount, int yinwin, double *diff);
    // The same estimate with the sums for a block of lags at once from one
    // correlation by FFT; wherever their rounding could tip a decision it
    // hands over to the plain loop, so the candidate is always the plain one
    // and the values agree to rounding. Sized by init.
    int periodestimate(const double *x, double *diff);
    // The difference value below which a period counts as clear: near 0 for
    // a clean period, near 1 for noise.
    static constexpr double clearperiod = 0.2;
    // Frequency from candidate c by parabolic refinement of its period (diff[0]
    // must be 1); 0 when the period comes out not positive or not a number.
    static double refinedpitch(const double *diff, int c, int maxperiod, double rate);
    // Pitch class counted from A of a frequency, 0 for 0 Hz.
    static int pitchclass(double freq);
    // Octaves above 13.75 Hz, an A (what the class and the tuner display count from).
    static double octaves(double freq);
    // Waveform-similarity search: the offset whose continuation best matches
    // the copied stretch starting at p. Offsets start at lo, the smallest one
    // whose crossfade lies inside the FIFO. The reference: plain sums.
    static int splicesearchplain(const double *fifo, int p, int lo, int copylen, int fadelen, int hop,
                                 int maxperiod);
    // The same search, offsets below end, with the errors of all offsets from
    // one correlation by FFT; those within rounding of the least are summed again exactly as the
    // plain search sums them, so the offset is always the plain one.
    int splicesearch(const double *fifo, int p, int lo, int hop, int end);
    // Fraction of a sample, -0.5 ... 0.5, to add to the searched offset t:
    // the least of the parabola through the errors around t.
    static double splicefraction(const double *fifo, int p, int t, int lo, int copylen, int fadelen, int hop,
                                 int maxperiod);
    // Four-point cubic (Catmull-Rom) interpolation at fraction f between
    // x[i] and x[i + 1]: the weights of x[i - 1], x[i], x[i + 1], x[i + 2].
    struct cubicweights {
        explicit cubicweights(double f)
            : m(f * (-0.5 + f * (1.0 - 0.5 * f))), a(1.0 + f * f * (-2.5 + 1.5 * f)),
              b(f * (0.5 + f * (2.0 - 1.5 * f))), c(f * f * (-0.5 + 0.5 * f))
        {
        }
        double at(const double *x) const { return m * x[-1] + a * x[0] + b * x[1] + c * x[2]; }
        double m, a, b, c;
    };
    // Linear-interpolation resampling of grain into count outputs at step.
    static void resample(const double *grain, double step, int count, double *out);
    // The same from a fractional start, each position start + n step.
    static void resampleexact(const double *grain, double start, double step, int count, double *out);

    std::unique_ptr<double[]> grainbuf;
    int32_t grainsize = 0;
    std::unique_ptr<double[]> infifo;
    int32_t infill = 0;
    int32_t insize = 0;
    std::unique_ptr<double[]> outfifo;
    int32_t outfill = 0;
    int32_t outsize = 0;
    double ratio = 1.0;
    double readstep = 1.0;
    int32_t grainlen = 0;
    int32_t fadelen = 0;
    int32_t maxperiod = 0;
    int32_t copylen = 0;
    int32_t hop = 0;
    int32_t detwin = 0;
    int32_t lagcount = 0;
    std::unique_ptr<double[]> detbuf;
    int32_t detfill = 0;
    int32_t detsize = 0;
    int32_t dethop = 0;
    int32_t harmonyrow = -1;
    int32_t keyshift = 0;
    int32_t semitones = -1;
    int32_t mode = pfxmode_fixed;
    double detune = 0.0;
    int32_t splicepos = 0;
    int32_t needed = 0;
    std::unique_ptr<double[]> diffbuf;
    int32_t difflen = 0;
    double rate = 0.0;
    double sizedfor = 0.0;  // the rate the buffers were last allocated for
    std::atomic<double> pitchfreq{0.0};  // written here, read by the editor
    Dsp::EllipticLowPass lowpass;
    Dsp::CascadeState<4> lowpassstate;
    int32_t restart = -1;
    std::atomic<pfxchangetype> *change = nullptr;
    int32_t detacc = 0;
    bool transientfix = true;
    Dsp::ButterworthHighPass dcblock;
    Dsp::CascadeState<1> dcblockstate;
    double attackcoef = 0.0, attackgain = 0.0;
    double releasecoef = 0.0, releasegain = 0.0;
    double envfast = 0.0;
    double avgcoef = 0.0, avggain = 0.0;
    double envslow = 0.0;
    bool intransient = false;
    std::unique_ptr<double[]> markbuf;
    int32_t marksize = 0;
    int32_t markpos = 0;
    int32_t yinwin = 0;
    double keynote = 0.0;
    int32_t voice = pfxvoice_classic;
    double readpos = 0.0;  // where the next grain's first read falls (the fraction carried)
    double splicefrac = 0.0;  // the fraction of a sample past splicepos where the next copy starts
    Dsp::Correlator lagcorr;     // the detection window against its lags
    Dsp::Correlator splicecorr;  // the crossfade's old side against the offsets
    std::unique_ptr<double[]> searchbuf;  // running energies and per-lag values
    bool plainloops = false;     // run the reference searches instead (tests, benchmark)

    // The natural voice: pitch-synchronous overlap-add. Grains two periods
    // long, centred on marks one detected period apart in the input, are laid
    // down one period over the ratio apart, so the pitch moves and the
    // spectral envelope each grain carries (the formants) stays. Where no
    // pitch is found for a while the input itself, delayed the same, takes
    // over.
    struct natdetection {
        double at = 0.0;      // natin index the estimate stands for
        double period = 0.0;  // samples; 0 where no pitch was found
        double ratio = 1.0;
    };
    static constexpr int natqueue = 16;
    std::unique_ptr<double[]> natin;   // the input, natfill samples, oldest first
    std::unique_ptr<double[]> natacc;  // the overlap-add sums, parallel to natin
    int32_t natsize = 0;
    int32_t natfill = 0;
    int32_t natkeep = 0;        // history kept when natin is shifted
    int32_t natdelay = 0;       // from input to output, samples
    int32_t natmaxperiod = 0;   // widest grain half-width (a period, up to this)
    int32_t natminperiod = 0;
    int32_t natfade = 0;        // samples of a voiced/unvoiced crossfade
    int32_t natemit = 0;        // natin index of the next output sample
    int32_t natdetacc = 0;
    double natmark = 0.0;       // analysis mark in natin
    double natsynth = 0.0;      // next synthesis mark in natin
    double natperiod = 0.0;     // the period the grains use
    double natratio = 1.0;      // the ratio the grains use
    double natgain = 0.0;       // share of the overlap-add in the output
    double natonset = -1e300;   // natin index of the last onset
    double natonsetused = -1e300;  // the last onset the marks were put on
    bool natvoiced = false;
    int32_t natunvoiced = 0;    // estimates without a pitch in a row
    bool natanchor = true;      // put the next analysis mark on a waveform peak
    int32_t natstray = 0;       // marks in a row that sat far from their peak
    bool natfed = false;        // the natural state has followed the input
    natdetection natpending[natqueue];
    int32_t natpendingcount = 0;

private:
    bool workable() const;
    void sethop();
    int readsfrom(double start) const;
    void setuplowpass();
    void grain(int firstchunk);
    void detect();
    void markonsets(double *marks, int count);
    int spliceoffset(int p);
    int onsetoffset();
    int splicefloor() const;
    void splicegrain();
    void splicegrainexact();
    void initnatural(bool resize);
    void restartnatural();
    void pushnatural(const double *in, double *out, int n);
    void naturalpiece(const double *in, double *out, int n);
    void naturaldetect();
    void naturalgrain(double s, double a, double half, double gain);
    void naturalsynthesis(int end);
    double naturalpeak(double from, double to) const;
    void naturalshift();
};
