// SPDX-License-Identifier: AGPL-3.0-or-later
#include "material.h"

#include "support/mathconst.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

namespace field {

audio readwav(const std::string &path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        throw std::runtime_error("cannot open " + path);
    const std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(file), {}};
    const auto u16 = [&](size_t at) { return unsigned(bytes[at] | bytes[at + 1] << 8); };
    const auto u32 = [&](size_t at) { return uint32_t(u16(at) | u16(at + 2) << 16); };
    const auto tag = [&](size_t at, const char *name) { return std::memcmp(&bytes[at], name, 4) == 0; };

    if (bytes.size() < 12 || !tag(0, "RIFF") || !tag(8, "WAVE"))
        throw std::runtime_error(path + " is not a WAV file");
    bool usable = false;
    for (size_t at = 12; at + 8 <= bytes.size();) {
        const size_t body = at + 8;
        const size_t size = std::min<size_t>(u32(at + 4), bytes.size() - body);
        if (tag(at, "fmt ") && size >= 16)
            usable = u16(body) == 1 && u16(body + 2) == 1 && u32(body + 4) == rate && u16(body + 14) == 16;
        if (tag(at, "data")) {
            if (!usable)
                throw std::runtime_error(path + " is not mono 16-bit PCM at 44.1 kHz");
            audio x(size / 2);
            for (size_t i = 0; i < x.size(); ++i)
                x[i] = float(int16_t(u16(body + 2 * i))) / 32768.0f;
            return x;
        }
        at = body + size + (size & 1);
    }
    throw std::runtime_error(path + " has no audio");
}

std::vector<piece> loadmaterial(const std::string &dir)
{
    std::ifstream manifest(dir + "/manifest.tsv");
    if (!manifest)
        throw std::runtime_error("no manifest.tsv in " + dir + " (run scripts/make-material.sh)");
    std::vector<piece> pieces;
    std::string line;
    while (std::getline(manifest, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields(line);
        std::string file, kind, midi, start, end;
        if (!(fields >> file >> kind >> midi >> start >> end))
            throw std::runtime_error("bad manifest line: " + line);
        if (pieces.empty() || pieces.back().name != file)
            pieces.push_back({file, kind, readwav(dir + "/" + file), {}});
        if (midi != "-")
            pieces.back().notes.push_back({std::stoi(midi), samples(std::stod(start)), samples(std::stod(end))});
    }
    return pieces;
}

namespace {

// Above the vowel's own three: a fourth and fifth formant where most voices
// have them, and higher resonances that keep the spectrum from falling off
// a cliff past 5 kHz, as five formants alone would (a voice has energy up
// there, and an engine shifting down needs it).
constexpr double upperformants[] = {3500.0, 4500.0, 5500.0, 6500.0, 7500.0};
// Bandwidths of all the formants, Hz.
constexpr double bandwidths[] = {80.0, 100.0, 120.0, 150.0, 200.0, 250.0, 300.0, 350.0};

constexpr double vibratohz = 5.5;
constexpr int updatesamples = 32;  // how often the partials follow the vibrato along the tract's response

struct formant {
    double freq, bandwidth;
};

// The response at freq of the tract's resonances in cascade, each the analog
// two-pole resonator with unity gain at 0 Hz. Analog rather than digital, so
// that scaling every formant and bandwidth scales the response's frequency
// axis exactly.
std::complex<double> tractresponse(const std::vector<formant> &tract, double freq)
{
    std::complex<double> h = 1.0;
    for (const formant &f : tract)
        h *= f.freq * f.freq / std::complex<double>(f.freq * f.freq - freq * freq, f.bandwidth * freq);
    return h;
}

}  // namespace

audio sungvowel(const vowel &v, double f0, long n, double formantscale)
{
    std::vector<formant> tract;
    for (size_t f = 0; f < std::size(bandwidths); ++f)
        tract.push_back({(f < 3 ? v.formants[f] : upperformants[f - 3]) * formantscale, bandwidths[f] * formantscale});
    // No partial at the top of the vibrato may pass 0.45 of the rate.
    const int partials = int(0.45 * rate / (f0 * std::exp2(vibratocents / 1200.0)));

    // The pulse train's partials fall 6 dB an octave in cosine phase; each
    // takes the tract's gain and phase at its frequency of the moment, those
    // worked out every few samples and moved to in a straight line, as a
    // step would spread a loud partial's error over the quiet ones.
    const auto frequency = [&](long i) {
        return f0 * std::exp2(vibratocents / 1200.0 * std::sin(2.0 * pi * vibratohz * double(i) / rate));
    };
    const auto gainsat = [&](long i) {
        std::vector<std::complex<double>> g(size_t(partials) + 1);
        for (int k = 1; k <= partials; ++k)
            g[size_t(k)] = tractresponse(tract, k * frequency(i)) / double(k);
        return g;
    };
    std::vector<std::complex<double>> from = gainsat(0), to = from;
    std::vector<double> y(static_cast<size_t>(n));
    double phase = 0.0;
    for (long i = 0; i < n; ++i) {
        if (i % updatesamples == 0) {
            from = to;
            to = gainsat(i + updatesamples);
        }
        const double t = double(i % updatesamples) / updatesamples;
        // Partial k is the real part of its gain times e^(i k phase).
        const std::complex<double> rotor = std::polar(1.0, phase);
        std::complex<double> turn = rotor;
        double sum = 0.0;
        for (int k = 1; k <= partials; ++k, turn *= rotor)
            sum += ((from[size_t(k)] + t * (to[size_t(k)] - from[size_t(k)])) * turn).real();
        y[size_t(i)] = sum;
        phase = std::fmod(phase + 2.0 * pi * frequency(i) / rate, 2.0 * pi);
    }
    const long fade = std::min(samples(0.01), n / 2);
    for (long i = 0; i < fade; ++i) {
        const double g = 0.5 - 0.5 * std::cos(pi * (i + 0.5) / fade);
        y[size_t(i)] *= g;
        y[size_t(n - 1 - i)] *= g;
    }
    double peak = 0.0;
    for (double s : y)
        peak = std::max(peak, std::fabs(s));
    audio out(static_cast<size_t>(n));
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = float(peak > 0.0 ? 0.5 * y[i] / peak : 0.0);
    return out;
}

std::vector<piece> synthvowels()
{
    const long lead = samples(0.2), length = samples(1.6), step = samples(2.2), tail = samples(0.8);
    std::vector<piece> pieces;
    for (const vowel &v : vowels) {
        piece p{std::string("vowel-") + v.name, "vowel", {}, {}};
        for (size_t k = 0; k < std::size(vowelnotes); ++k) {
            const long start = lead + long(k) * step;
            const audio sung = sungvowel(v, 440.0 * std::exp2((vowelnotes[k] - 69) / 12.0), length);
            p.sound.resize(size_t(start), 0.0f);
            p.sound.insert(p.sound.end(), sung.begin(), sung.end());
            p.notes.push_back({vowelnotes[k], start, start + length});
        }
        p.sound.resize(p.sound.size() + size_t(tail), 0.0f);
        pieces.push_back(std::move(p));
    }
    return pieces;
}

}  // namespace field
