// SPDX-License-Identifier: AGPL-3.0-or-later
#include "pitchtrack.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>

namespace {

// The detector answers silence with an absurdly high pitch; nothing sung or
// played for a harmony lies above this.
constexpr double highestpitch = 5000.0;

double clearAt(const double *diff, int difflen, double hz, double rate)
{
    if (diff == nullptr || !(hz > 0.0 && hz <= highestpitch))
        return 0.0;
    // The estimate refines the chosen lag by less than half a sample.
    const long lag = std::lround(rate / hz);
    return lag >= 1 && lag < difflen && diff[lag] < pdetector::clearperiod ? hz : 0.0;
}

}  // namespace

double midiNote(double hz) { return 69.0 + 12.0 * std::log2(hz / 440.0); }

juce::String noteName(double hz)
{
    return juce::MidiMessage::getMidiNoteName(static_cast<int>(std::lround(midiNote(hz))), true, true, 4);
}

double clearPitch(const pdetector &detector)
{
    return clearAt(detector.diffbuf.get(), detector.difflen, detector.pitchfreq.load(), detector.config.rate);
}

double warmup(const pdetector &detector)
{
    return detector.config.rate > 0.0 ? detector.config.detwin / detector.config.rate : 0.0;
}

VoiceMeter::VoiceMeter(double rate)
{
    detector.setup(pengineconfig::at(rate), true);
    window.assign(static_cast<size_t>(std::max(0, detector.config.yinwin + detector.config.lagcount)), 0.0);
}

void VoiceMeter::push(const float *in, const float *out, double blend, int n)
{
    if (blend <= 0.0 || window.empty())
        return;
    const auto voice = [&](int i) { return (out[i] - (1.0 - blend) * in[i]) / blend; };
    // The voice starts after the engine's latency; until a whole window of
    // it has come, the estimate would mix it with the silence before. The
    // float output leaves a residue of the input far below this.
    for (int i = 0; i < n && firstsound < 0; ++i)
        if (std::fabs(voice(i)) > 1e-4)
            firstsound = pushed + i;
    pushed += n;

    const int size = static_cast<int>(window.size());
    const int fresh = std::min(size, n);
    std::copy(window.begin() + fresh, window.end(), window.begin());
    for (int k = 0; k < fresh; ++k)
        window[static_cast<size_t>(size - fresh + k)] = voice(n - fresh + k);
}

double VoiceMeter::pitch()
{
    // Half a window more: the first grains of a voice can sit unevenly.
    if (firstsound < 0 || pushed - firstsound < static_cast<juce::int64>(3 * window.size() / 2))
        return 0.0;
    detector.estimate(window.data());
    return clearAt(detector.diffbuf.get(), detector.difflen, detector.freq, detector.config.rate);
}

double percentile(const std::vector<double> &sorted, double p)
{
    return sorted[static_cast<size_t>(std::lround(p * static_cast<double>(sorted.size() - 1)))];
}

std::optional<PitchRange> detectedRange(const std::vector<PitchPoint> &points)
{
    std::vector<double> clear;
    for (const PitchPoint &p : points)
        if (p.detected > 0.0)
            clear.push_back(p.detected);
    if (clear.empty())
        return std::nullopt;
    std::sort(clear.begin(), clear.end());
    return PitchRange{percentile(clear, 0.05), percentile(clear, 0.5), percentile(clear, 0.95),
                      static_cast<double>(clear.size()) / static_cast<double>(points.size())};
}

double belowShare(const std::vector<PitchPoint> &points)
{
    if (points.empty())
        return 0.0;
    const auto below = std::count_if(points.begin(), points.end(), [](const PitchPoint &p) { return p.below; });
    return static_cast<double>(below) / static_cast<double>(points.size());
}
