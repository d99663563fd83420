// SPDX-License-Identifier: AGPL-3.0-or-later
// The engine of one channel: one detector, up to four voices, and their mix.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "engine/detector.h"
#include "engine/grainvoice.h"
#include "engine/harmony.h"
#include "engine/humanizer.h"
#include "engine/naturalvoice.h"

// How the voices are made.
enum : int32_t {
    pfxvoice_classic = 0,  // integer hop: the original engine, sample for sample
    pfxvoice_exact = 1,    // the same grains, resampled by the true ratio
    pfxvoice_natural = 2,  // pitch-synchronous overlap-add: formants stay put
};

inline constexpr int maxvoices = 4;

// Which side of a two-channel output a channel's mono mix feeds: none
// (a mono output, where pan plays no part), or one side, where each voice's
// pan acts as a balance.
enum class pside { none, left, right };

// All the owner says of one voice: what it sings and where.
struct pvoicesettings {
    pharmony rule;
    bool on = false;       // sounding: voice 1 unless its voicing leaves it no note, the others when
                           // given an interval (and a note)
    double level = 1.0;    // gain
    double pan = 0.0;      // -1 hard left ... +1 hard right
    double formant = 0.0;  // semitones the natural voice moves its formants by
};

// All the owner says of one channel's engine.
struct pchannelsettings {
    int32_t voice = pfxvoice_classic;
    int32_t range = prange_full;  // taken at a restart
    bool transientfix = true;
    double humanize = 0.0;  // 0 ... 1: how far each voice sings as a singer of its own
    pvoicesettings voices[maxvoices] = {pvoicesettings{pharmony{}, true}};  // voice 1 sounds
};

// How far new settings reach into the running voices.
enum class pchange {
    voices,   // only what moved: a voice whose interval moved retunes alone
    detune,   // every voice takes its new ratio; the streams keep running
    harmony,  // every voice retunes (the classic voice restarts its stream)
    restart,  // everything starts afresh
};

// One voice's place: its rule, the three kinds it can be made by, and its
// share of the mix.
struct pvoiceslot {
    explicit pvoiceslot(pdetector &detector) : classic(rule, detector), exact(rule, detector), natural(rule, detector)
    {
    }
    pvoice &kind(int32_t voice);
    const pvoice &kind(int32_t voice) const { return const_cast<pvoiceslot *>(this)->kind(voice); }

    pharmony rule;
    pgrainvoice classic;
    pexactvoice exact;
    pnaturalvoice natural;
    phumanizer human;     // the voice's own lateness and wandering pitch
    bool on = false;      // sounding (pvoicesettings::on)
    double level = 1.0;   // gain
    double pan = 0.0;     // -1 hard left ... +1 hard right
    double formant = 0.0; // semitones the natural voice moves its formants by
    double left = 0.0;    // the gains in effect now, ramped toward their targets
    double right = 0.0;
    int32_t hold = 0;     // samples it stays silent while it takes up its note
    bool live = false;    // processed: sounding, or fading out
};

class ppitchfx {
public:
    ppitchfx();
    ppitchfx(const ppitchfx &) = delete;
    ppitchfx &operator=(const ppitchfx &) = delete;

    // Sizes everything for the rate and restarts the stream in the range;
    // at the rate it was last sized for it only clears, never allocates,
    // whatever the range: the buffers hold the longest lengths, Full's.
    void init(double rate);
    // The owner's one call: new settings for every voice, taken as far as
    // how says; what did not change keeps running. Never allocates.
    void apply(const pchannelsettings &settings, pchange how);
    // The steps apply is made of, for the tests that drive one at a time.
    // Every voice takes its rule (a detune alone keeps the streams running).
    void prepharmony(bool detuneonly);
    // Voice k takes its changed rule (its interval moved); the others keep
    // running.
    void retunevoice(int k);
    // Reads n samples, writes n samples of the voices alone, mixed by level
    // (and by pan as a balance for side). in and out may be the same array
    // only while voice 1 sounds alone: the other voices read in after voice
    // 1 has written out.
    void push(const double *in, double *out, int n);
    // The same placed by pan across two outputs (a mono source on a stereo
    // bus); in is neither of them.
    void push(const double *in, double *left, double *right, int n);

    // Samples from input to output of the voice kind in use.
    int latency() const;
    // The same for a voice kind at a rate and range, before or without an
    // engine.
    static int latency(int32_t voice, double rate, int32_t range = prange_full);
    // The ratio voice k shifts by now.
    double ratio(int k) const;
    void settransientfix(bool on);
    // Voice 1's rule, which the owner and the tests set like the others.
    pharmony &rule() { return slots[0].rule; }

    pdetector detector;
    pvoiceslot slots[maxvoices];
    int32_t voice = pfxvoice_classic;
    int32_t range = prange_full;
    bool transientfix = true;
    pside side = pside::none;
    double rate = 0.0;
    double sizedfor = 0.0;  // the rate the buffers were last allocated for

private:
    // One stretch of output through every sounding voice, in pieces the
    // scratch holds.
    void render(const double *in, double *left, double *right, int n);
    void rendergrain(const double *in, double *left, double *right, int n);
    void rendernatural(const double *in, double *left, double *right, int n);
    // Adds voice k's output v, or sets it for voice 1, humanized and at the
    // gains ramped toward its targets; at is the stream position of its first
    // sample.
    void mix(int k, double *v, double *left, double *right, int n, int64_t at);
    // One stretch of it over which the voice waits throughout, or sings.
    void mixrun(pvoiceslot &s, bool first, double *v, double *left, double *right, int n, bool waiting,
                bool settling);
    void targets(const pvoiceslot &s, double &left, double &right, bool twosides, bool waiting) const;
    // Whether voice s waits, silent, at stream position at (and until when
    // that holds): every voice while the note lies below the range, and the
    // grain voices forced to the keyboard's note until a clear note follows
    // the stream's start or a silence (their ratio would jump with the
    // half-filled window's estimates, and their output with it). Reckoned
    // from the estimates' places in the stream, never the blocks', and faded
    // by the mix's ramp.
    bool waits(const pvoiceslot &s, int64_t at, int64_t &until) const;

    pengineconfig config;
    bool settle = true;       // the next call starts the voices at their gains, unramped
    int64_t callstart = 0;    // the stream position the current call starts at
    int64_t rangewait = 0;    // a range's voices wait until this stream position after a restart
    int32_t fed = -1;         // the voice kind the last call ran, -1 before the first
    int32_t ramp = 1;         // samples a gain takes to move all the way
    int32_t scratchsize = 0;
    std::unique_ptr<double[]> scratch;
};
