// SPDX-License-Identifier: AGPL-3.0-or-later
#include "engine/channel.h"

#include "engine/kernels.h"

#include <algorithm>
#include <cmath>

pvoice &pvoiceslot::kind(int32_t voice)
{
    if (voice == pfxvoice_natural)
        return natural;
    if (voice == pfxvoice_exact)
        return exact;
    return classic;
}

ppitchfx::ppitchfx() : slots{pvoiceslot(detector), pvoiceslot(detector), pvoiceslot(detector), pvoiceslot(detector)}
{
    slots[0].on = true;
    slots[0].classic.lead(true);
    slots[0].exact.lead(true);
}

void ppitchfx::init(double samplerate)
{
    rate = samplerate;
    const bool resize = rate != sizedfor || !scratch;
    auto prepare = [this](const pengineconfig &c, bool allocate) {
        detector.setup(c, allocate);
        if (!c.workable())
            return;
        for (pvoiceslot &s : slots)
            for (int32_t v : {pfxvoice_classic, pfxvoice_exact, pfxvoice_natural})
                s.kind(v).prepare(c, allocate);
    };
    // Sized for the longest lengths, so that any range fits without
    // allocating again.
    if (resize && range != prange_full)
        prepare(pengineconfig::at(rate), true);
    config = pengineconfig::at(rate, range);
    prepare(config, resize && range == prange_full);
    if (!config.workable())
        return;

    transientfix = true;
    for (pvoiceslot &s : slots) {
        s.live = false;
        s.left = s.right = 0.0;
    }
    for (int k = 0; k < maxvoices; ++k)
        slots[k].human.prepare(rate, k, resize);
    slots[0].live = true;
    // A range's voices start silent until the detector has seen a whole
    // window: only then is a note below the range known.
    rangewait = detector.streampos + (range != prange_full ? latency() + config.detwin + config.dethop : 0);
    settle = true;
    fed = -1;
    // Level and pan glide over 10 ms, so that neither they nor a voice
    // coming or going clicks.
    ramp = std::max(1, int(0.01 * rate));
    // The natural voices run in pieces up to an estimate apart.
    scratchsize = std::max(1024, config.dethop);
    if (resize)
        scratch.reset(new double[scratchsize]);

    prepharmony(false);
    sizedfor = rate;
}

namespace {

// Whether two rules give the same ratios, whatever note the keyboard holds.
bool sameinterval(const pharmony &a, const pharmony &b)
{
    return a.mode == b.mode && a.harmonyrow == b.harmonyrow && a.keyshift == b.keyshift &&
           a.semitones == b.semitones && a.detune == b.detune;
}

}  // namespace

void ppitchfx::apply(const pchannelsettings &settings, pchange how)
{
    // The further voices' rules retune them alone when only they moved.
    for (int k = 0; k < maxvoices; ++k) {
        pvoiceslot &s = slots[k];
        const pvoicesettings &v = settings.voices[k];
        const bool retune = how == pchange::voices && k > 0 && !sameinterval(s.rule, v.rule);
        // A voice that sings a held note itself comes in once its ratio has
        // followed the note and the voice's output has caught up with it:
        // the stream at its old ratio would otherwise be heard to jump.
        const bool heldnote = v.rule.mode == pfxmode_asheld || v.rule.mode == pfxmode_chord;
        if (v.on && !s.on && heldnote)
            s.hold = latency() + config.dethop;
        s.rule = v.rule;
        s.on = v.on;
        s.level = v.level;
        s.pan = v.pan;
        s.formant = v.formant;
        s.human.setamount(settings.humanize);
        if (retune)
            retunevoice(k);
    }
    if (how == pchange::voices)
        return;
    voice = settings.voice;
    if (how == pchange::restart) {
        range = settings.range;
        init(rate);
    }
    else
        prepharmony(how == pchange::detune);
    settransientfix(settings.transientfix);
}

void ppitchfx::prepharmony(bool detuneonly)
{
    if (!config.workable())
        return;
    for (pvoiceslot &s : slots)
        for (int32_t v : {pfxvoice_classic, pfxvoice_exact, pfxvoice_natural})
            s.kind(v).retune(detuneonly);
}

void ppitchfx::retunevoice(int k)
{
    if (!config.workable() || k <= 0 || k >= maxvoices)
        return;
    for (int32_t v : {pfxvoice_classic, pfxvoice_exact, pfxvoice_natural})
        slots[k].kind(v).retune(false);
}

void ppitchfx::settransientfix(bool on)
{
    if (transientfix == on)
        return;
    transientfix = on;
    for (pvoiceslot &s : slots) {
        for (pgrainvoice *g : {static_cast<pgrainvoice *>(&s.classic), static_cast<pgrainvoice *>(&s.exact)}) {
            g->markpos = 0;
            g->transientfix = on;
        }
        s.natural.transientfix = on;
    }
}

namespace {

int kindlatency(int32_t voice, const pengineconfig &c)
{
    if (!c.workable())
        return 0;
    return voice == pfxvoice_natural ? c.naturallatency() : c.grainlatency();
}

}  // namespace

// The engine's own lengths: read for every piece the audio thread mixes.
int ppitchfx::latency() const { return kindlatency(voice, config); }

int ppitchfx::latency(int32_t voice, double rate, int32_t range)
{
    return kindlatency(voice, pengineconfig::at(rate, range));
}

double ppitchfx::ratio(int k) const
{
    const pvoiceslot &s = slots[k];
    if (voice == pfxvoice_natural)
        return s.natural.ratio;
    return voice == pfxvoice_exact ? s.exact.ratio : s.classic.ratio;
}

void ppitchfx::push(const double *in, double *out, int n) { render(in, out, nullptr, n); }

void ppitchfx::push(const double *in, double *left, double *right, int n) { render(in, left, right, n); }

void ppitchfx::render(const double *in, double *left, double *right, int n)
{
    if (!config.workable()) {
        std::fill(left, left + std::max(0, n), 0.0);
        if (right)
            std::fill(right, right + std::max(0, n), 0.0);
        return;
    }
    // A voice given an interval (or a note) starts from silence; one that
    // faded out stops costing anything.
    for (int k = 1; k < maxvoices; ++k) {
        pvoiceslot &s = slots[k];
        if (s.on && !s.live) {
            s.kind(voice).reset();
            s.human.clear();
            s.live = true;
        }
    }
    if (voice != fed) {
        // A kind taking over from another starts afresh: the other's stretch
        // left its input and the detector's window stale (the natural
        // voices' stream fills the window much further). Otherwise a
        // kind's stream goes on and only the ratio changes. An idle voice
        // starts afresh when it comes on.
        if (voice == pfxvoice_natural)
            detector.restartstream();
        if (voice == pfxvoice_natural || fed >= 0)
            for (pvoiceslot &s : slots)
                if (s.live)
                    s.kind(voice).reset();
        fed = voice;
    }
    callstart = detector.streampos;
    if (voice == pfxvoice_natural)
        rendernatural(in, left, right, n);
    else
        rendergrain(in, left, right, n);
    for (int k = 1; k < maxvoices; ++k) {
        pvoiceslot &s = slots[k];
        if (!s.on && s.left == 0.0 && s.right == 0.0)
            s.live = false;
    }
    for (pvoiceslot &s : slots)
        s.hold = std::max(0, s.hold - std::max(0, n));
    settle = false;
}

void ppitchfx::rendergrain(const double *in, double *left, double *right, int n)
{
    const int64_t start = detector.streampos;
    slots[0].kind(voice).process(in, left, n);
    mix(0, left, left, right, n, start);
    for (int k = 1; k < maxvoices; ++k) {
        if (!slots[k].live)
            continue;
        pvoice &v = slots[k].kind(voice);
        for (int at = 0; at < n; at += scratchsize) {
            const int m = std::min(scratchsize, n - at);
            detector.streampos = start + at;
            v.process(in + at, scratch.get(), m);
            mix(k, scratch.get(), left + at, right ? right + at : nullptr, m, start + at);
        }
    }
    detector.streampos = start + std::max(0, n);
}

void ppitchfx::rendernatural(const double *in, double *left, double *right, int n)
{
    for (pvoiceslot &s : slots)
        s.natural.formant = std::exp2(s.formant / 12.0);
    // Pieces end where an estimate falls due, so each one sees the input up
    // to its own place in the stream.
    while (n > 0) {
        const int piece = std::min(n, detector.untildue());
        const int64_t at = detector.streampos;
        detector.feedstream(in, piece, transientfix);
        slots[0].natural.process(in, left, piece);
        mix(0, left, left, right, piece, at);
        for (int k = 1; k < maxvoices; ++k) {
            if (!slots[k].live)
                continue;
            slots[k].natural.process(in, scratch.get(), piece);
            mix(k, scratch.get(), left, right, piece, at);
        }
        detector.streampos = at + piece;
        in += piece;
        left += piece;
        if (right)
            right += piece;
        n -= piece;
    }
}

bool ppitchfx::waits(const pvoiceslot &s, int64_t at, int64_t &until) const
{
    until = INT64_MAX;
    const bool forced = s.rule.mode == pfxmode_keyforce && voice != pfxvoice_natural;
    if (range == prange_full && !forced)
        return false;
    if (at < rangewait) {
        until = rangewait;
        return true;
    }
    // The estimate that looked at the input the output at `at` was made of:
    // a latency before it, and the window a hop on. A grain voice's ratio
    // jumps moved its delay too, by up to a splice range.
    const auto looked = [&](int64_t lag) {
        const int64_t e = detector.latestat(at - lag);
        if (e + 1 < detector.estimates())
            until = std::min(until, detector.atof(e + 1) + lag);
        return e;
    };
    const int64_t lag = latency() - config.dethop;
    const bool below = range != prange_full && detector.belowof(looked(lag));
    const bool awaiting = forced && detector.awaitingof(looked(lag + config.maxperiod));
    return below || awaiting;
}

void ppitchfx::targets(const pvoiceslot &s, double &l, double &r, bool both, bool waiting) const
{
    const double g = s.on && s.hold == 0 && !waiting ? s.level : 0.0;
    // A balance: the centre keeps each side whole, a voice panned one way
    // fades from the other.
    const double towardleft = std::min(1.0, 1.0 - s.pan), towardright = std::min(1.0, 1.0 + s.pan);
    if (both) {
        l = g * towardleft;
        r = g * towardright;
        return;
    }
    l = side == pside::left ? g * towardleft : side == pside::right ? g * towardright : g;
    r = 0.0;
}

void ppitchfx::mix(int k, double *v, double *left, double *right, int n, int64_t at)
{
    pvoiceslot &s = slots[k];
    s.human.process(v, n);
    // In runs over which the voice waits or sings throughout.
    for (int i = 0; i < n;) {
        int64_t until;
        const bool waiting = waits(s, at + i, until);
        const int m = int(std::min<int64_t>(n - i, std::max<int64_t>(1, until - (at + i))));
        mixrun(s, k == 0, v + i, left + i, right ? right + i : nullptr, m, waiting, settle && at + i == callstart);
        i += m;
    }
}

void ppitchfx::mixrun(pvoiceslot &s, bool first, double *v, double *left, double *right, int n, bool waiting,
                      bool settling)
{
    double tl, tr;
    targets(s, tl, tr, right != nullptr, waiting);
    if (settling) {
        s.left = tl;
        s.right = tr;
    }
    const double step = 1.0 / ramp;
    // Voice 1 is written where it was made, the others added to it.
    if (s.left == tl && s.right == tr) {
        const double gl = tl, gr = tr;
        if (right) {
            for (int i = 0; i < n; ++i)
                right[i] = first ? gr * v[i] : right[i] + gr * v[i];
        }
        if (first && gl == 1.0 && v == left)
            return;
        for (int i = 0; i < n; ++i)
            left[i] = first ? gl * v[i] : left[i] + gl * v[i];
        return;
    }
    double gl = s.left, gr = s.right;
    for (int i = 0; i < n; ++i) {
        gl = kernels::toward(gl, tl, step, step);
        gr = kernels::toward(gr, tr, step, step);
        const double x = v[i];
        if (right)
            right[i] = first ? gr * x : right[i] + gr * x;
        left[i] = first ? gl * x : left[i] + gl * x;
    }
    s.left = gl;
    s.right = gr;
}
