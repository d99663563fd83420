// SPDX-License-Identifier: AGPL-3.0-or-later
#include "shifters.h"

#ifdef FIELD_WITH_SOUNDTOUCH
#include <SoundTouch.h>
#endif
#ifdef FIELD_WITH_RUBBERBAND
#include <rubberband/RubberBandStretcher.h>
#endif

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>
#include <type_traits>

#include "engine/channel.h"

namespace field {

namespace {

// The plug-in's voice in the fixed-interval mode, transient fix on as the
// plug-in starts. The engine reads its voice, like its interval, when it
// is prepared.
class mirovane final : public shifter {
public:
    // Only the first voice is set up, in the fixed mode on the given interval with harmonyrow at
    // -1; init has to come before apply, so that the restart prepares the engine at the bench's
    // rate with these settings.
    mirovane(int semitones, int32_t voice, double formant = 0.0, int32_t range = prange_full)
    {
        pchannelsettings settings;
        settings.range = range;
        settings.voices[0].formant = formant;
        settings.voices[0].rule.mode = pfxmode_fixed;
        settings.voices[0].rule.semitones = semitones;
        settings.voices[0].rule.harmonyrow = -1;
        settings.voice = voice;
        fx.init(rate);
        fx.apply(settings, pchange::restart);
    }

    void process(const float *in, int n, audio &out) override
    {
        // The engine works in place on doubles, so each block is widened into buffer, processed
        // there and narrowed back to float as it is appended: n samples in, n out on every call.
        buffer.assign(in, in + n);
        fx.push(buffer.data(), buffer.data(), n);
        out.insert(out.end(), buffer.begin(), buffer.end());
    }

    // The frequency the detector left after the latest push; mirovanepitch reads it once per
    // block.
    double pitch() const { return fx.detector.pitchfreq.load(); }
    long statedlatency() override { return fx.latency(); }

private:
    ppitchfx fx;
    std::vector<double> buffer;
};

#ifdef FIELD_WITH_SOUNDTOUCH
class soundtouchshifter final : public shifter {
public:
    explicit soundtouchshifter(int semitones)
    {
        st.setSampleRate(unsigned(rate));
        st.setChannels(1);
        st.setPitchSemiTones(semitones);
    }

    void process(const float *in, int n, audio &out) override
    {
        st.putSamples(in, unsigned(n));
        // receiveSamples hands over at most one chunk per call, so it is called until it returns
        // 0, and output larger than 4096 samples is still all taken in the same process call.
        while (const unsigned got = st.receiveSamples(chunk.data(), unsigned(chunk.size())))
            out.insert(out.end(), chunk.begin(), chunk.begin() + got);
    }

    long statedlatency() override { return st.getSetting(SETTING_INITIAL_LATENCY); }

private:
    // process hands the caller's float pointer straight to putSamples, which only works where
    // SoundTouch's sample type is float.
    static_assert(std::is_same_v<soundtouch::SAMPLETYPE, float>, "SoundTouch built for integer samples");
    soundtouch::SoundTouch st;
    std::array<float, 4096> chunk{};
};
#endif

#ifdef FIELD_WITH_RUBBERBAND
using RubberBand::RubberBandStretcher;

class rubberband final : public shifter {
public:
    // Time ratio 1.0 and pitch scale 2^(semitones/12): +7 gives about 1.498 and -12 gives 0.5.
    rubberband(int semitones, RubberBandStretcher::Options engine, int version)
        : rb(size_t(rate), 1,
             RubberBandStretcher::OptionProcessRealTime | RubberBandStretcher::OptionThreadingNever | engine, 1.0,
             std::pow(2.0, semitones / 12.0))
    {
        // Unknown options are ignored, so a library without R3 would quietly run R2.
        if (rb.getEngineVersion() != version)
            throw std::runtime_error("Rubber Band has no R" + std::to_string(version) + " engine");
        // process is only ever called with at most block samples, as voice and the speed runs feed
        // it.
        rb.setMaxProcessSize(block);
    }

    void process(const float *in, int n, audio &out) override
    {
        rb.process(&in, size_t(n), false);
        // Out grows by what is available, retrieve writes into that room, and out is then cut to
        // the count retrieve returned, until available reports nothing more.
        for (int ready = rb.available(); ready > 0; ready = rb.available()) {
            const size_t at = out.size();
            out.resize(at + size_t(ready));
            float *dest = out.data() + at;
            out.resize(at + rb.retrieve(&dest, size_t(ready)));
        }
    }

    long statedlatency() override { return long(rb.getStartDelay()); }

private:
    RubberBandStretcher rb;
};
#endif

// The plug-in's voice of a kind, in a range.
template <int32_t voice, int32_t range = prange_full>
std::unique_ptr<shifter> mirovanevoice(int semitones)
{
    // Formant 0, so only the kind of voice and its range tell these contenders apart.
    return std::make_unique<mirovane>(semitones, voice, 0.0, range);
}

// The lowest notes the Mid and High ranges serve, in Hz.
constexpr double midlowest = 98.0, highlowest = 165.0;

}  // namespace

const std::vector<contender> &contenders()
{
    // Built once on first call, so the reference returned stays valid and every caller sees the
    // same order, which per-engine results follow.
    static const std::vector<contender> all = {
        {"Mirovane Classic", mirovanevoice<pfxvoice_classic>},
        {"Mirovane Exact", mirovanevoice<pfxvoice_exact>},
        {"Mirovane Natural", mirovanevoice<pfxvoice_natural>},
        // The shorter ranges, for the notes they serve, and Full on the same
        // notes to hold each range against.
        {"Mirovane Exact Mid", mirovanevoice<pfxvoice_exact, prange_mid>, midlowest},
        {"Mirovane Exact High", mirovanevoice<pfxvoice_exact, prange_high>, highlowest},
        {"Mirovane Natural Mid", mirovanevoice<pfxvoice_natural, prange_mid>, midlowest},
        {"Mirovane Natural High", mirovanevoice<pfxvoice_natural, prange_high>, highlowest},
        {"Mirovane Exact Full, Mid notes", mirovanevoice<pfxvoice_exact>, midlowest},
        {"Mirovane Exact Full, High notes", mirovanevoice<pfxvoice_exact>, highlowest},
        {"Mirovane Natural Full, Mid notes", mirovanevoice<pfxvoice_natural>, midlowest},
        {"Mirovane Natural Full, High notes", mirovanevoice<pfxvoice_natural>, highlowest},
#ifdef FIELD_WITH_SOUNDTOUCH
        {"SoundTouch", [](int s) -> std::unique_ptr<shifter> { return std::make_unique<soundtouchshifter>(s); }},
#endif
#ifdef FIELD_WITH_RUBBERBAND
        {"Rubber Band R2",
         [](int s) -> std::unique_ptr<shifter> {
             return std::make_unique<rubberband>(s, RubberBandStretcher::OptionEngineFaster, 2);
         }},
        {"Rubber Band R3",
         [](int s) -> std::unique_ptr<shifter> {
             return std::make_unique<rubberband>(s, RubberBandStretcher::OptionEngineFiner, 3);
         }},
        // The anchor for the formant measure: the same engine keeping the
        // spectral envelope where it was.
        {"Rubber Band R3 formant",
         [](int s) -> std::unique_ptr<shifter> {
             return std::make_unique<rubberband>(
                 s, RubberBandStretcher::OptionEngineFiner | RubberBandStretcher::OptionFormantPreserved, 3);
         }},
#endif
    };
    return all;
}

peers otherlibraries()
{
    peers p;
#ifdef FIELD_WITH_SOUNDTOUCH
    p.found.push_back(std::string("SoundTouch ") + soundtouch::SoundTouch::getVersionString());
#else
    p.leftout.push_back("SoundTouch");
#endif
#ifdef FIELD_WITH_RUBBERBAND
    p.found.push_back(std::string("Rubber Band ") + RUBBERBAND_VERSION);
#else
    p.leftout.push_back("Rubber Band");
#endif
    return p;
}

audio voice(shifter &s, const audio &in)
{
    audio stream;
    const audio quiet(block, 0.0f);
    for (int b = 0; b < primeblocks; ++b)
        s.process(quiet.data(), block, stream);
    // 86 blocks of 256 make 22016 priming samples.
    const long prime = long(primeblocks) * block;

    // The host plays stream sample j at j + lead; only shortfalls once the
    // input has started matter, as the priming output is never heard.
    long lead = 0;
    // The last block may be shorter than block when the input is not a whole number of blocks.
    for (size_t at = 0; at < in.size(); at += block) {
        const int n = int(std::min<size_t>(block, in.size() - at));
        s.process(in.data() + at, n, stream);
        // prime + at + n is how much of the stream the host needs once this block has gone in;
        // whatever is missing then is how far the voice must be held back. An engine that always
        // trails by 100 samples gives lead 100 on every block.
        lead = std::max(lead, prime + long(at) + n - long(stream.size()));
    }
    // Where the shortfall outlasts the priming, the voice starts with lead - prime samples of
    // silence; otherwise the first prime - lead stream samples are dropped, leaving the last lead
    // priming samples ahead of the voice.
    audio out(size_t(std::max(0L, lead - prime)), 0.0f);
    out.insert(out.end(), stream.begin() + std::max(0L, prime - lead), stream.end());
    // Pads with silence where the stream fell short of the input, and cuts whatever ran past its
    // end.
    out.resize(in.size());
    return out;
}

std::unique_ptr<shifter> naturalformant(int semitones, double formant)
{
    return std::make_unique<mirovane>(semitones, pfxvoice_natural, formant);
}

std::vector<reading> mirovanepitch(const audio &x, long from, long to, long settle)
{
    // A fresh Classic voice at interval 0, only its detector is wanted; scratch is cleared each
    // block so the discarded output never builds up.
    mirovane fx(0, pfxvoice_classic);
    audio scratch;
    std::vector<reading> readings;
    for (long at = from; at < to; at += block) {
        const int n = int(std::min<long>(block, to - at));
        scratch.clear();
        fx.process(x.data() + at, n, scratch);
        // A reading is kept only once at least settle samples from from have gone in, tagged with
        // the end of the block it follows.
        if (at + n - from >= settle)
            readings.push_back({at + n, fx.pitch()});
    }
    return readings;
}

}  // namespace field
