// SPDX-License-Identifier: AGPL-3.0-or-later
// A processor driven by a random host: block sizes from 0 to 16384, MIDI,
// settings changes, state restores, prepares at odd rates and samples that
// are NaN, infinite, denormal or huge.
#include "checks.h"

#include "PluginProcessor.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cfloat>
#include <limits>

namespace {

// Fourteen sample rates, indexed 0..13 by the prepare step; after eight ordinary rates come zero,
// a negative rate, rates of 1 and 100, 1e9 and NaN.
const double rates[] = {8000.0, 11025.0, 22050.0, 44100.0, 48000.0, 96000.0, 192000.0, 384000.0,
                        0.0, -48000.0, 1.0, 100.0, 1e9, std::numeric_limits<double>::quiet_NaN()};

// The kind picks the class of value: 0 a sample in -1..1, 1 NaN, 2 plus or minus infinity, 3 one
// to a thousand times the smallest denormal, 4 FLT_MAX or -1e20, anything above any float the
// provider makes.
float sample(FuzzedDataProvider &in, int kind)
{
    switch (kind) {
    case 0: return in.ConsumeFloatingPointInRange(-1.0f, 1.0f);
    case 1: return std::numeric_limits<float>::quiet_NaN();
    case 2: return in.ConsumeBool() ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
    case 3: return std::numeric_limits<float>::denorm_min() * in.ConsumeIntegralInRange(1, 1000);
    case 4: return in.ConsumeBool() ? FLT_MAX : -1e20f;
    default: return in.ConsumeFloatingPoint<float>();
    }
}

// A block can leave output finite while filter, envelope or gain state has drifted, so each voice
// slot's state is checked directly.
void checkengines(const QuendaAudioProcessor &proc)
{
    for (const ppitchfx &e : proc.proj.engines) {
        require(e.detector.onsets.finite(), "envelopes finite");
        require(std::isfinite(e.detector.pitchfreq.load()), "pitch finite");
        for (const pvoiceslot &v : e.slots) {
            // Both grain voices, classic and exact, are viewed through their shared pgrainvoice
            // base so one loop checks each low-pass state.
            for (const pgrainvoice *g : {static_cast<const pgrainvoice *>(&v.classic), static_cast<const pgrainvoice *>(&v.exact)})
                for (const Dsp::SectionState &s : g->lowpassstate.storage)
                    require(std::isfinite(s.s1) && std::isfinite(s.s2), "low-pass state finite");
            const pnaturalvoice &n = v.natural;
            require(n.natgain >= 0.0 && n.natgain <= 1.0, "natural voice's share in 0..1");
            require(n.natfill <= n.natsize && n.natemit >= 0, "natural voice inside its buffers");
            require(std::isfinite(v.left) && std::isfinite(v.right), "voice gains finite");
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzedDataProvider in(data, size);
    QuendaAudioProcessor proc;
    using S = juce::AudioChannelSet;

    // At most 64 steps per input; the loop also stops once the provider's bytes run out.
    for (int step = 0; step < 64 && in.remaining_bytes() > 0; ++step) {
        switch (in.ConsumeIntegralInRange(0, 7)) {
        case 0: {
            // Half the blocks stay at 600 samples or fewer, so zero and small sizes come up often.
            const int n = in.ConsumeBool() ? in.ConsumeIntegralInRange(0, 16384) : in.ConsumeIntegralInRange(0, 600);
            const int channels = std::max(proc.getTotalNumInputChannels(), proc.getTotalNumOutputChannels());
            juce::AudioBuffer<float> buffer(channels, n);
            const int kind = in.ConsumeIntegralInRange(0, 5);
            for (int c = 0; c < channels; ++c)
                for (int i = 0; i < n; ++i)
                    buffer.setSample(c, i, (i & 63) == 0 ? sample(in, kind) : 0.25f * std::sin(0.05f * i));
            juce::MidiBuffer midi;
            const int events = in.ConsumeIntegralInRange(0, 20);
            for (int e = 0; e < events; ++e) {
                const uint8_t bytes[3] = {in.ConsumeIntegral<uint8_t>(), in.ConsumeIntegral<uint8_t>(),
                                          in.ConsumeIntegral<uint8_t>()};
                // A length under three passes truncated MIDI messages.
                const int length = in.ConsumeIntegralInRange(1, 3);
                // The max keeps the position range valid for an empty block, where every event
                // lands at 0.
                midi.addEvent(bytes, length, in.ConsumeIntegralInRange(0, std::max(0, n - 1)));
            }
            proc.processBlock(buffer, midi);
            for (int c = 0; c < proc.getTotalNumOutputChannels(); ++c)
                for (int i = 0; i < n; ++i)
                    require(std::isfinite(buffer.getSample(c, i)), "output finite");
            checkengines(proc);
            break;
        }
        case 1: {
            // Picks past the last setting map to -1, paramcount and two larger tags, so setparam
            // also sees numbers outside its settings.
            const int tags[] = {-1, paramcount, 90001, 91001};
            const int pick = in.ConsumeIntegralInRange(0, paramcount + 3);
            const float value = in.ConsumeBool() ? in.ConsumeFloatingPoint<float>()
                                                 : static_cast<float>(in.ConsumeIntegralInRange(-2, 33));
            proc.proj.setparam(pick < paramcount ? pick : tags[pick - paramcount], value);
            checkparams(proc.proj);
            break;
        }
        case 2: {
            const std::string bytes = in.ConsumeRandomLengthString(64);
            proc.setStateInformation(bytes.data(), static_cast<int>(bytes.size()));
            checkparams(proc.proj);
            break;
        }
        case 3: {
            juce::MemoryBlock block;
            proc.getStateInformation(block);
            // The saved block ends with a zero byte, so its text is one shorter, and
            // checkstatetext checks that byte.
            checkstatetext(proc.proj, static_cast<const char *>(block.getData()), block.getSize() - 1);
            break;
        }
        case 4:
            proc.prepareToPlay(rates[in.ConsumeIntegralInRange(0, 13)], in.ConsumeIntegralInRange(0, 16384));
            break;
        case 5: {
            const S set = in.ConsumeBool() ? S::mono() : S::stereo();
            juce::AudioProcessor::BusesLayout layout;
            // The input is mono or matches the output, so mono in with stereo out is tried as
            // well.
            layout.inputBuses.add(in.ConsumeBool() ? S::mono() : set);
            layout.outputBuses.add(set);
            proc.setBusesLayout(layout);
            break;
        }
        case 6:
            // Two numbers below the presets and two past them are reached.
            proc.setCurrentProgram(in.ConsumeIntegralInRange(-2, presetcount + 1));
            checkparams(proc.proj);
            break;
        // Choice 7 releases resources, after which processing continues without a new prepare.
        default:
            proc.releaseResources();
            break;
        }
    }
    // Failures end in abort through require, never through the return value.
    return 0;
}
