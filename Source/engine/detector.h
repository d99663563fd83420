// SPDX-License-Identifier: AGPL-3.0-or-later
// The detector of one channel: the period estimate, the pitch class and the
// onset marks, run once however many voices sound.
#pragma once

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <memory>

#include "dsp/dspfilters.h"
#include "dsp/fft.h"
#include "engine/config.h"

// Onset marks: 1 where an attack starts (a fast envelope rising clear of a
// slow one), 0 elsewhere, for x[0 .. n) into marks (which may be x).
class ponsets {
public:
    void setup(double rate);
    void mark(const double *x, double *marks, int n);
    bool finite() const { return std::isfinite(envfast) && std::isfinite(envslow); }

private:
    Dsp::ButterworthHighPass dcblock;
    Dsp::CascadeState<1> dcblockstate;
    double attackcoef = 0.0, attackgain = 0.0;
    double releasecoef = 0.0, releasegain = 0.0;
    double avgcoef = 0.0, avggain = 0.0;
    double envfast = 0.0;
    double envslow = 0.0;
    bool intransient = false;
};

class pdetector {
public:
    // Sizes everything for c; with resize false only clears.
    void setup(const pengineconfig &c, bool resize);

    // Period estimate over x (cumulative-mean-normalised difference, absolute
    // threshold): the candidate lag, with the difference values left in diff.
    // The reference: plain running sums, one lag after the other.
    static int periodestimateplain(const double *x, int lagcount, int yinwin, double *diff);
    // The plain loop's place: the next lag, the running sum of d before it
    // and the least value so far with its lag.
    struct plainscan {
        plainscan();  // at lag 1, nothing summed, no least yet
        int tau = 1;
        double sum = 0.0;
        double least;
        int leastlag = 0;
    };
    // The plain loop from scan's lag on, below lagcount: the first dip, or 0
    // with scan left where it stopped, so that a longer window from the same
    // start can go on from there.
    static int plainsteps(const double *x, int lagcount, int yinwin, double *diff, plainscan &scan);
    // Whether lag c dips: below the threshold, and the next value above it.
    static bool dipsat(const double *diff, int c) { return diff[c] < dipthreshold && diff[c + 1] > diff[c]; }
    // The same estimate with the sums for a block of lags at once from one
    // correlation by FFT, by the fast searches' rule (kernels.h), its
    // decisions in periodchoice.h.
    int periodestimate(const double *x, double *diff);
    // The absolute threshold: the first lag whose difference value dips
    // below it is the period.
    static constexpr double dipthreshold = 0.15;
    // The difference value below which a period counts as clear: near 0 for
    // a clean period, near 1 for noise.
    static constexpr double clearperiod = 0.2;
    // Whether the window at x holds a note's attack rather than a period:
    // its compared stretch, the oldest, is all but silent (20 dB below its
    // newest). A note that follows a decayed one still has its period found.
    static constexpr double attackshare = 0.01;
    bool attack(const double *x) const { return attack(x, config.lagcount); }
    // The same with the newest stretch newest samples on.
    bool attack(const double *x, int newest) const;
    // The same from the running energies periodestimate has just left for
    // x, handing every close comparison to attack.
    bool attackbyenergy(const double *x) const;
    // How unlike the stream's window is to itself lag samples on: the
    // squared difference over both stretches' energy, 0 where lag is a period,
    // about 1 for noise, and 1 where the window is too short for the lag.
    double mismatch(int lag) const;
    // Frequency from candidate c among lagcount values by parabolic refinement
    // of its period, where it has a value either side (diff[0] must be 1); 0
    // when the period comes out not positive or not a number.
    static double refinedpitch(const double *diff, int c, int lagcount, double rate);
    // Whether refinedpitch's class comes out the same for every set of
    // values within err of diff (the class is a decision, see kernels.h).
    static bool classsettled(const double *diff, const double *err, int c, int lagcount, double rate);
    // Pitch class counted from A of a frequency, 0 for 0 Hz.
    static int pitchclass(double freq);
    // Octaves above 13.75 Hz, an A (what the class and the tuner display count from).
    static double octaves(double freq);

    // One estimate over the window at x: sets freq, cls, clear, below and
    // pitchfreq.
    void estimate(const double *x);
    // The same over the first m samples of a note, fewer than the window
    // holds: the lags they reach, by the plain loop. A dip found there is the
    // one the whole window from the note's start gives, as no dip depends on
    // a later lag; without one there is no period yet.
    void estimatenote(const double *x, int m);

    // The grain voices' clock. The window is a FIFO that the leading voice
    // fills with its input and shifts by its hops; an estimate falls due
    // each time the hops add up to dethop.
    void restartwindow(int chunk);
    void feed(const double *in, int n);
    // Counts a hop, and estimates when one is due (true); `at` is the stream
    // position the estimate stands for, which the other voices follow.
    bool due(int hop, int64_t at);
    void consume(int hop);
    // The estimate a voice at stream position at follows: the number of the
    // latest at or before it (the oldest kept when all lie after it), -1
    // before the first; and that estimate's class.
    int64_t latestat(int64_t at) const;
    int classof(int64_t number) const { return number < 0 ? 0 : history[number % historysize].cls; }
    // That estimate's frequency where its period was clear, else 0.
    double clearfreqof(int64_t number) const { return number < 0 ? 0.0 : history[number % historysize].freq; }
    // The last estimate's frequency where its period was clear, else 0.
    double clearfreq() const { return clear ? freq : 0.0; }

    // The natural voice's clock: the newest input in a window, an estimate
    // every dethop samples over its end. A note that follows silence is
    // looked at from its start only, and tried every few samples until a
    // period is found or the window is all note, so that the note's period is
    // known by the time the voice reaches its start. Pieces never cross a
    // due estimate or try.
    void restartstream();
    int untildue() const
    {
        const int regular = config.dethop - streamacc;
        return onsetdue > 0 ? std::min(onsetdue, regular) : regular;
    }
    // Takes a piece; sets fresh when an estimate was made at its end, and
    // marks to the piece's onset marks (null when not marking).
    void feedstream(const double *in, int n, bool markonsets);
    // Input quieter than this power (-100 dB) for config.silence samples is
    // silence.
    static constexpr double quietpower = 1e-10;
    bool fresh = false;
    const double *marks = nullptr;

    // Where the current call's input (the natural voices': piece's) starts in
    // the channel's stream (the channel moves it on).
    int64_t streampos = 0;

    pengineconfig config;
    std::unique_ptr<double[]> detbuf;
    int32_t detfill = 0;
    int32_t detsize = 0;
    int32_t detacc = 0;
    int32_t streamacc = 0;
    int32_t quietrun = 0;  // silent samples in a row at the stream's end
    int32_t onsetdue = 0;  // samples until the next try at a note after silence; 0 for none
    int32_t window = 0;    // samples the stream's estimates look at: the span, or a new note's so far
    plainscan notescan;    // the plain loop over the new note, carried from one estimate to the next
    int32_t notedip = 0;   // the dip it found, 0 for none yet
    std::unique_ptr<double[]> diffbuf;
    int32_t difflen = 0;
    std::atomic<double> pitchfreq{0.0};  // written here, read by the editor
    double freq = 0.0;                   // the last estimate's frequency
    int candidate = 0;                   // and its lag
    int cls = 0;                         // and its pitch class
    bool clear = false;                  // whether its period was clear
    // Whether the note lies below a range's lowest (Mid and High; Full
    // reaches below any voice's): the window found repeating only past the
    // longest lag, and no period or silence since.
    bool below = false;
    // Whether diff, filled to the longest lag, falls toward a period past it:
    // its value there well under noise's (about 1), the least of the longer
    // half of the lags, and clearly under its value an eighth of the lags
    // before.
    bool fallspastlags(const double *diff) const;
    // Whether the estimate number (latestat) left the voices nothing to
    // sing from: a note below the range, or no clear note yet since the
    // stream's start or a silence (awaiting); -1, before the first, is both.
    bool belowof(int64_t number) const { return number < 0 || history[number % historysize].below; }
    bool awaitingof(int64_t number) const { return number < 0 || history[number % historysize].awaiting; }
    // The stream position estimate number stands for.
    int64_t atof(int64_t number) const { return history[number % historysize].at; }
    int64_t estimates() const { return historycount; }
    ponsets onsets;  // the leading voice's onset marks
    bool plainloops = false;  // run the reference searches instead (tests, benchmark)
    int64_t classhandovers = 0;  // estimates whose class the plain loop settled (tests)

private:
    struct stamped {
        int64_t at = 0;
        int32_t cls = 0;
        double freq = 0.0;  // where the period was clear
        bool below = false;
        bool awaiting = false;  // before the estimate or after it
    };
    static constexpr int historysize = 256;
    stamped history[historysize];
    int64_t historycount = 0;  // estimates made since the window restarted
    Dsp::Correlator lagcorr;   // the detection window against its lags
    std::unique_ptr<double[]> searchbuf;  // running energies and per-lag values
    // How far each value periodestimate left may lie from the plain loop's
    // (0 where it is the plain loop's own).
    double *bounds() const { return searchbuf.get() + config.yinwin + 2 * config.lagcount; }
    std::unique_ptr<double[]> markscratch;
    // An estimate that ends in silence (its newest hop quieter than
    // quietpower) waits for a clear note again.
    bool endsquiet(const double *x) const;
    // Takes up whether the estimate just made ended in silence, and stamps
    // it at stream position at.
    void stamp(bool quiet, int64_t at);
    bool awaiting = true;  // no clear note since the start or a silence
};
