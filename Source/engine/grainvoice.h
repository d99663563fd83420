// SPDX-License-Identifier: AGPL-3.0-or-later
// The grain voice: transient-aware waveform-similarity time stretch,
// anti-aliasing low-pass and resampling. The classic voice steps by a whole
// number of samples per grain; the exact voice (below) is its true-ratio
// variant.
#pragma once

#include <cstdint>
#include <memory>

#include "dsp/delayline.h"
#include "dsp/dspfilters.h"
#include "dsp/fft.h"
#include "engine/detector.h"
#include "engine/harmony.h"
#include "engine/voice.h"

class pgrainvoice : public pvoice {
public:
    // The rule and the detector are the channel's and outlive the voice.
    pgrainvoice(const pharmony &voicerule, pdetector &channeldetector) : rule(voicerule), detector(channeldetector) {}
    pgrainvoice(const pgrainvoice &) = delete;
    pgrainvoice &operator=(const pgrainvoice &) = delete;

    void prepare(const pengineconfig &c, bool resize) override;
    void reset() override;
    void retune(bool detuneonly) override;
    void process(const double *in, double *out, int n) override;

    // The leading voice fills the detector's window and clocks its
    // estimates with its hops, and marks onsets with the detector's marker;
    // the others follow the estimates by their place in the stream.
    void lead(bool leads);
    // The ratio for an estimate of class w at freq Hz (0 where unclear), and
    // the quantities derived from it.
    void setratio(int w, double freq);

    // Waveform-similarity search: the offset whose continuation best matches
    // the copied stretch starting at p. Offsets start at lo, the smallest one
    // whose crossfade lies inside the FIFO. The reference: plain sums.
    static int splicesearchplain(const double *fifo, int p, int lo, int copylen, int fadelen, int hop,
                                 int maxperiod);
    // The same search, offsets below end, with the errors of all offsets from
    // one correlation by FFT, by the fast searches' rule (kernels.h): those
    // within rounding of the least are summed again as the plain search sums
    // them.
    int splicesearch(const double *fifo, int p, int lo, int hop, int end);
    // Fraction of a sample, -0.5 ... 0.5, to add to the searched offset t:
    // the least of the parabola through the errors around t.
    static double splicefraction(const double *fifo, int p, int t, int lo, int copylen, int fadelen, int hop,
                                 int maxperiod);
    // Linear-interpolation resampling of grain into count outputs at step.
    static void resample(const double *grain, double step, int count, double *out);
    // The same from a fractional start, each position start + n step.
    static void resampleexact(const double *grain, double start, double step, int count, double *out);

    const pharmony &rule;
    pdetector &detector;
    pengineconfig config;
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
    int32_t hop = 0;
    int32_t splicepos = 0;
    int32_t needed = 0;
    int32_t restart = -1;  // -1: the next process starts the stream afresh
    Dsp::EllipticLowPass lowpass;
    Dsp::CascadeState<4> lowpassstate;
    bool transientfix = true;
    std::unique_ptr<double[]> markbuf;  // onset marks parallel to infifo; -1 where one was used
    int32_t marksize = 0;
    int32_t markpos = 0;  // marks before this are set
    double readpos = 0.0;  // where the next grain's first read falls (the fraction carried)
    double splicefrac = 0.0;  // the fraction of a sample past splicepos where the next copy starts

protected:
    virtual void sethop();
    // Copies the next stretch into the grain and crossfades it into the
    // continuation the search finds.
    virtual void splicegrain();
    virtual void resamplegrain();
    virtual void aftergrain() {}
    // Input primed beyond what a grain needs when the stream starts.
    virtual int primedhistory() const { return 0; }
    // Whether a change other than a detune starts the stream afresh.
    virtual bool restartsonchange() const { return true; }
    // Starts the stream afresh as if its first call brought firstchunk
    // samples: the input a grain needs primed before them, the detector's
    // window placed to match.
    void begin(int firstchunk);
    // n samples into the input FIFO (and the onset marks and the detector's
    // window where they are kept).
    void take(const double *in, int n);
    // n samples out of the output FIFO, silence where it runs short.
    void emit(double *out, int n);
    void grain(int firstchunk, int64_t at);
    // Offset of an onset to splice on, or -1.
    int onsetoffset();
    // The smallest offset whose crossfade lies inside the FIFO.
    int splicefloor() const;
    // The splice search over offsets below end: the reference one where the
    // detector runs its reference searches (tests, benchmark).
    int search(const double *fifo, int p, int lo, int end);

private:
    void setuplowpass();
    void follow(int64_t at);
    int spliceoffset(int p);

    ponsets ownonsets;
    ponsets *onsets = &ownonsets;
    bool leads = false;
    int64_t seen = -1;  // the last estimate a following voice took up
    Dsp::Correlator splicecorr;  // the crossfade's old side against the offsets
    std::unique_ptr<double[]> searchbuf;  // running energies and per-offset errors
};

// The same grains, resampled by the true ratio with the hop's fraction
// carried from grain to grain and the splices placed between samples.
class pexactvoice final : public pgrainvoice {
public:
    using pgrainvoice::pgrainvoice;

    void prepare(const pengineconfig &c, bool resize) override;
    // The same samples however the stream is cut into calls. At unison the
    // input itself is the voice, exactly the voice's nominal latency late.
    void process(const double *in, double *out, int n) override;

protected:
    void sethop() override;
    void splicegrain() override;
    void resamplegrain() override;
    void aftergrain() override;
    // A hop less one sample: the samples in flight then start at their most,
    // and no gap opens later when the hop changes between its two lengths.
    int primedhistory() const override { return hop - 1; }
    // A new interval retunes the running stream: a restart would drop the
    // grains in flight and leave a gap as long as the voice's delay.
    bool restartsonchange() const override { return false; }

private:
    int readsfrom(double start) const;
    // Samples from..to of the m just emitted into out, moved toward the
    // input of the same m samples as far as the unison fade has come.
    void tounison(double *out, int m, int from, int to);

    pdelayline unison;      // the input, for the voice at unison
    double unisongain = 0.0;  // its share of the output, fading in and out
    int32_t unisonfade = 1;   // samples the fade takes
};
