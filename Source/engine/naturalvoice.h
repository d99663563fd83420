// SPDX-License-Identifier: AGPL-3.0-or-later
// The natural voice: pitch-synchronous overlap-add. Grains two periods long,
// centred on marks a period apart in the input (each where the waveform best
// repeats the one at the mark before), are laid down one period over the
// ratio apart, so the pitch moves and the spectral envelope each grain
// carries (the formants) stays, unless the formant factor asks to move it:
// each grain is then resampled by that factor. Where no pitch is found for a
// while the input itself, delayed the same, takes over.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/detector.h"
#include "engine/harmony.h"
#include "engine/voice.h"

class pnaturalvoice final : public pvoice {
public:
    // The rule and the detector are the channel's and outlive the voice. The
    // detector runs on its stream clock: the channel feeds it each piece
    // before the voice takes the same piece.
    pnaturalvoice(const pharmony &voicerule, pdetector &channeldetector) : rule(voicerule), detector(channeldetector) {}
    pnaturalvoice(const pnaturalvoice &) = delete;
    pnaturalvoice &operator=(const pnaturalvoice &) = delete;

    void prepare(const pengineconfig &c, bool resize) override;
    void reset() override;
    // The stream goes on through every change: only the ratio moves.
    void retune(bool) override { ratio = rule.ratio(0); }
    // One piece, which never crosses an estimate falling due.
    void process(const double *in, double *out, int n) override;

    struct natdetection {
        double at = 0.0;      // natin index the estimate stands for
        double period = 0.0;  // samples; 0 where no pitch was found
        double ratio = 1.0;
    };
    static constexpr int natqueue = 16;
    // Onsets lie at least a release of the onset marker apart (about 8 ms),
    // so a few cover the input between the newest sample and the next grain.
    static constexpr int natonsetqueue = 8;

    const pharmony &rule;
    pdetector &detector;
    pengineconfig config;
    double ratio = 1.0;
    double formant = 1.0;  // the factor the spectral envelope moves by; the owner sets it
    std::unique_ptr<double[]> natin;   // the input, natfill samples, oldest first
    std::unique_ptr<double[]> natacc;  // the overlap-add sums, parallel to natin
    std::unique_ptr<double[]> natcorr; // the next mark's candidates, compared
    int32_t natsize = 0;
    int32_t natfill = 0;
    int32_t natkeep = 0;        // history kept when natin is shifted
    int32_t natdelay = 0;       // from input to output, samples
    int32_t natmaxperiod = 0;   // widest grain half-width (a period, up to this)
    int32_t natminperiod = 0;
    int32_t natfade = 0;        // samples of a voiced/unvoiced crossfade
    int32_t natemit = 0;        // natin index of the next output sample
    double natmark = 0.0;       // analysis mark in natin
    double natsynth = 0.0;      // next synthesis mark in natin
    double natperiod = 0.0;     // the period the grains use
    double natratio = 1.0;      // the ratio the grains use
    double natturn = 0.0;       // a grain window's phase step, and its cosine and sine
    double natturncos = 1.0;
    double natturnsin = 0.0;
    double natlag = 0.0;        // the waveform's period between the last two marks
    double natheld = 0.0;       // the note's period as last scheduled, 0 for none
    int32_t natheldmisses = 0;  // estimates without a period since
    double natgain = 0.0;       // share of the overlap-add in the output
    bool natwaiting = true;     // after silence: no input passes until the grains have taken over
    bool natunvoicednote = false;  // the sound after silence has no pitch: it passes as after a note
    int32_t natquiet = 0;       // silent input samples out in a row
    double natinpower = 0.0;    // the input's and the overlap-add's power, smoothed
    double natoutpower = 0.0;
    double natinsum = 0.0;      // their sums since the last estimate, over natsumcount samples
    double natoutsum = 0.0;
    int32_t natsumcount = 0;
    double natlevel = 1.0;      // the overlap-add's gain to the input's loudness
    double nattarget = 1.0;     // where natlevel ramps to by the next estimate
    double natlevelstep = 0.0;
    double natdcin = 0.0;       // the DC blocker's last input and output
    double natdcout = 0.0;
    double dcpole = 0.0;
    int32_t natonsets[natonsetqueue];  // natin indices of onsets no grain has reached yet
    int32_t natonsetcount = 0;
    bool natvoiced = false;
    int32_t natunvoiced = 0;    // estimates without a pitch in a row
    bool natanchor = true;      // put the next analysis mark on a waveform peak
    bool transientfix = true;
    natdetection natpending[natqueue];
    int32_t natpendingcount = 0;

private:
    void schedule();
    void synthesis(int end);
    // A note's first grain at s comes with those for the output from here
    // back to the next sample out, which fades to the voice from now on.
    void startnote(double s, double half, double gain);
    void levelfromgrains(double s);
    // The gain that holds the overlap-add to the input's loudness.
    double loudnessgain() const;
    void grain(double s, double a, double half, double gain);
    double held(double period) const;
    int heldlag() const;
    double refined(int lag, double at) const;
    double peak(double from, double to) const;
    double follow(double mark, double period) const;
    void shift();
    // The output from natemit up to end, mixed from the grains and the input.
    void voiceout(int end, double *out);
    void followloudness();
};
