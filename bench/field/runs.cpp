// SPDX-License-Identifier: AGPL-3.0-or-later
// The runs that measure what each engine does to the sound: latency, the
// voice's pitch, formants and noise, and the detectors beside aubio's.
#include "runs.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <iterator>
#include <vector>

#include "shifters.h"
#include "testsignals.h"

namespace field {

namespace {

// For example, 12 gives 2, -12 gives 0.5 and 7 gives about 1.498.
double ratioof(int semitones) { return std::pow(2.0, semitones / 12.0); }

// ---- latency

// A harmonic tone that starts at full level after 0.3 s of silence.
audio onsettone(double freq)
{
    // The onset falls at 0.3 s and the tone runs to 1.5 s, so the 0.8-1.3 s steady span in
    // latencyms lies inside the tone.
    audio x(size_t(samples(0.3)), 0.0f);
    const audio tone = tofloat(testsignals::harmonictone(freq, rate, int(samples(1.2))));
    x.insert(x.end(), tone.begin(), tone.end());
    return x;
}

// From the input's envelope reaching half its steady level to the voice's.
double latencyms(shifter &s, const audio &in)
{
    const long onset = samples(0.3), steadyfrom = samples(0.8), steadyto = samples(1.3);
    const long rise = halfrise(voice(s, in), onset, steadyfrom, steadyto);
    // Subtracting the input's own half-rise removes the envelope's rise time and leaves the
    // engine's delay. A voice that never rises (rise < 0) gives NaN.
    return rise < 0 ? nan : 1000.0 * double(rise - halfrise(in, onset, steadyfrom, steadyto)) / rate;
}

// The lag at which to read an engine's voice against its input: its median
// measured latency, none when it never rose.
long lagof(const latencies &l)
{
    const double ms = median(l.measured);
    // NaN means no measured rise, so the voice is read with no lag.
    return std::isnan(ms) ? 0 : samples(ms / 1000.0);
}

latencies measurelatency(const contender &c)
{
    latencies l;
    for (int semitones : intervals) {
        std::vector<double> delays;
        for (double freq : {110.0, 220.0, 440.0})
            if (freq >= c.lowest)
                delays.push_back(latencyms(*c.make(semitones), onsettone(freq)));
        l.measured.push_back(median(delays));
        // A separate fresh shifter reports the stated latency; a negative value means none is
        // stated and becomes NaN.
        const long stated = c.make(semitones)->statedlatency();
        l.stated.push_back(stated < 0 ? nan : 1000.0 * double(stated) / rate);
    }
    return l;
}

// ---- pitch accuracy of the voice

// YIN sees periods up to half its window: room for 2.5 periods, 1024 at least.
int yinwindow(double freq)
{
    // At 44.1 kHz, 110 Hz needs about 1002 samples and stays at 1024, while 55 Hz needs about 2004
    // and doubles to 2048.
    int win = 1024;
    while (win < 2.5 * rate / freq)
        win *= 2;
    return win;
}

// aubio's YIN in whole windows over the steady part of note n in x, lag
// samples later.
std::vector<reading> steadypitch(const audio &x, const note &n, int win, long lag)
{
    // Window, hop and the last argument are all win, so windows do not overlap. The lag shifts
    // both ends of the steady part.
    return aubiopitch("yin", x, n.start + samples(attack) + lag, n.end + lag, win, win, win);
}

void compare(const std::vector<reading> &wet, const std::vector<reading> &dry, double freq, double ratio,
             pitcherrors &errors)
{
    std::vector<double> note;
    // Readings are paired by index, up to the shorter list. The relative error counts only windows
    // whose dry estimate lies within gross of the note. A note adds a median only when it had at
    // least one pair.
    for (size_t k = 0; k < std::min(wet.size(), dry.size()); ++k) {
        note.push_back(std::fabs(centsoff(wet[k].freq, freq * ratio)));
        errors.nominal.push_back(note.back());
        if (std::fabs(centsoff(dry[k].freq, freq)) <= gross)
            errors.relative.push_back(std::fabs(centsoff(wet[k].freq, dry[k].freq * ratio)));
    }
    if (!note.empty())
        errors.notes.push_back(median(note));
}

// ---- detection

void detect(const std::vector<piece> &pieces, std::vector<detector> &detectors)
{
    const long settle = samples(0.06);
    for (const piece &p : pieces)
        for (const note &n : p.notes) {
            const long from = n.start + samples(attack);
            // This order must match the detectors set in measure (Mirovane, aubio yin, aubio
            // yinfft), since found[d] feeds detectors[d].
            const std::vector<reading> found[] = {
                mirovanepitch(p.sound, from, n.end, settle),
                aubiopitch("yin", p.sound, from, n.end, 2048, 512, settle),
                aubiopitch("yinfft", p.sound, from, n.end, 2048, 512, settle),
            };
            const double ref = notefreq(n.midi);
            // upper_bound counts the edges at or below ref, so with two edges a note below the
            // first lands in band 0, one between them in band 1, and one above both in band 2.
            const int band = int(std::upper_bound(std::begin(bandedges), std::end(bandedges), ref) -
                                 std::begin(bandedges));
            for (size_t d = 0; d < detectors.size(); ++d)
                for (const reading &r : found[d]) {
                    const double e = std::fabs(centsoff(r.freq, ref));
                    detectors[d].errors.push_back(e);
                    detectors[d].bands[band].push_back(e);
                }
        }
}

// ---- formants of sung vowels

// A vowel note as sung into the engines: its fundamental as YIN finds it
// (espeak-ng sings near its notes, not on them) and its average spectrum.
struct sungnote {
    long from = 0, to = 0;  // the steady part
    double f0 = 0.0;
    std::vector<double> power;
};

std::vector<sungnote> sungnotes(const piece &p)
{
    std::vector<sungnote> notes;
    for (const note &n : p.notes) {
        sungnote s{n.start + samples(formantattack), n.end, 0.0, {}};
        // The window is sized for 0.8 of the note's frequency, leaving room for a fundamental sung
        // flat.
        const int win = yinwindow(0.8 * notefreq(n.midi));
        std::vector<double> found;
        for (const reading &r : aubiopitch("yin", p.sound, s.from, s.to, win, win, win))
            if (r.freq > 0.0)
                found.push_back(r.freq);
        // The fundamental is NaN when YIN finds no positive pitch in the steady part.
        s.f0 = found.empty() ? nan : median(found);
        s.power = averagespectrum(p.sound, s.from, s.to, formantframe);
        notes.push_back(std::move(s));
    }
    return notes;
}

// The warp of every vowel note through every engine at every interval, the
// voice read its measured latency later.
void measureformants(const std::vector<piece> &vowelpieces, results &r)
{
    const std::vector<contender> &engines = contenders();
    std::vector<std::vector<sungnote>> dry;
    for (const piece &p : vowelpieces)
        dry.push_back(sungnotes(p));
    // Each engine gets a list per formant interval, indexed by semitones minus formantlowest.
    r.warps.assign(engines.size(), std::vector<std::vector<double>>(nformantintervals));
    for (int semitones = formantlowest; semitones <= formanthighest; ++semitones) {
        std::cerr << "formants: " << signedinterval(semitones) << " semitones\n";
        const double ratio = ratioof(semitones);
        for (size_t e = 0; e < engines.size(); ++e) {
            // This reads r.delay, so latency must already be measured for every engine.
            const long lag = lagof(r.delay[e]);
            for (size_t k = 0; k < vowelpieces.size(); ++k) {
                const audio v = voice(*engines[e].make(semitones), vowelpieces[k].sound);
                for (const sungnote &n : dry[k])
                    r.warps[e][size_t(semitones - formantlowest)].push_back(vowelwarp(
                        n.power, n.f0, averagespectrum(v, n.from + lag, n.to + lag, formantframe), n.f0 * ratio));
            }
        }
    }
}

}  // namespace

void measureformantsetting(const std::vector<piece> &vowelpieces, results &r)
{
    const std::vector<contender> &engines = contenders();
    size_t natural = 0;
    // The engine is found by name; if it is missing, natural equals the engine count and the lag
    // falls back to 0.
    while (natural < engines.size() && engines[natural].name != "Mirovane Natural")
        ++natural;
    const long lag = natural < r.delay.size() ? lagof(r.delay[natural]) : 0;
    std::vector<std::vector<sungnote>> dry;
    for (const piece &p : vowelpieces)
        dry.push_back(sungnotes(p));
    r.settingwarps.assign(nformantsettingintervals, std::vector<std::vector<double>>(nformantsettings));
    for (int i = 0; i < nformantsettingintervals; ++i) {
        const int semitones = formantsettingintervals[i];
        std::cerr << "formant setting: " << signedinterval(semitones) << " semitones\n";
        for (int f = 0; f < nformantsettings; ++f)
            for (size_t k = 0; k < vowelpieces.size(); ++k) {
                const audio v = voice(*naturalformant(semitones, formantsettings[f]), vowelpieces[k].sound);
                for (const sungnote &n : dry[k])
                    r.settingwarps[size_t(i)][size_t(f)].push_back(
                        vowelwarp(n.power, n.f0, averagespectrum(v, n.from + lag, n.to + lag, formantframe),
                                  n.f0 * ratioof(semitones)));
            }
    }
}

namespace {

// ---- periodicity added to white noise

// Within the band the voice can fill: a voice shifted down has nothing
// above the input's top times the ratio.
periodicity measureperiodicity(const audio &x, double ratio)
{
    const long from = samples(noisesettle), to = long(x.size());
    const double binhz = rate / noiseframe;
    // The upper bin scales by the ratio only when shifting down: at -12 the top of the band
    // halves, while upward shifts keep noisehi.
    return {narrowpeak(averagespectrum(x, from, to, noiseframe), noisehalfwidth, size_t(noiselo / binhz),
                       size_t(noisehi * std::min(1.0, ratio) / binhz)),
            correlationpeak(x, from, to, int(samples(correlationfrom)), int(samples(correlationto)))};
}

void measurenoise(results &r)
{
    const std::vector<contender> &engines = contenders();
    const audio noise = tofloat(testsignals::noise(int(samples(noiseseconds))));
    for (int semitones : intervals)
        r.drynoise.push_back(measureperiodicity(noise, ratioof(semitones)));
    r.noise.assign(engines.size(), {});
    for (size_t e = 0; e < engines.size(); ++e)
        for (int semitones : intervals)
            r.noise[e].push_back(measureperiodicity(voice(*engines[e].make(semitones), noise), ratioof(semitones)));
}

// ---- the runs

void measurepitch(const std::vector<piece> &pieces, results &r)
{
    const std::vector<contender> &engines = contenders();
    // The dry errors use windows sized for the note alone and no lag.
    for (const piece &p : pieces)
        for (const note &n : p.notes)
            for (const reading &x : steadypitch(p.sound, n, yinwindow(notefreq(n.midi)), 0))
                r.dry.push_back(std::fabs(centsoff(x.freq, notefreq(n.midi))));

    r.errors.assign(engines.size(), std::vector<pitcherrors>(nintervals));
    for (int i = 0; i < nintervals; ++i) {
        std::cerr << "pitch: " << signedinterval(intervals[i]) << " semitones\n";
        const double ratio = ratioof(intervals[i]);
        const auto window = [&](const note &n) {
            // The window fits the lower of input and voice, so a downward shift gets the larger
            // window.
            return yinwindow(std::min(notefreq(n.midi), notefreq(n.midi) * ratio));
        };
        for (const piece &p : pieces) {
            std::vector<std::vector<reading>> dry;
            for (const note &n : p.notes)
                dry.push_back(steadypitch(p.sound, n, window(n), 0));
            // Pieces without notes are skipped before any engine renders them.
            for (size_t e = 0; e < engines.size() && !p.notes.empty(); ++e) {
                const audio v = voice(*engines[e].make(intervals[i]), p.sound);
                // This uses the latency measured at this interval, not the median that lagof
                // takes.
                const double lagms = r.delay[e].measured[i];
                const long lag = std::isnan(lagms) ? 0 : samples(lagms / 1000.0);
                for (size_t k = 0; k < p.notes.size(); ++k)
                    if (notefreq(p.notes[k].midi) >= engines[e].lowest)
                        compare(steadypitch(v, p.notes[k], window(p.notes[k]), lag), dry[k],
                                notefreq(p.notes[k].midi), ratio, r.errors[e][i]);
            }
        }
    }
}

}  // namespace

results measure(const std::vector<piece> &pieces, const std::vector<piece> &vowelpieces)
{
    // Latency is measured first because the pitch and formant runs read r.delay.
    results r;
    for (const contender &c : contenders()) {
        std::cerr << "latency: " << c.name << '\n';
        r.delay.push_back(measurelatency(c));
    }
    measurepitch(pieces, r);
    measureformants(vowelpieces, r);
    measureformantsetting(vowelpieces, r);
    std::cerr << "noise\n";
    measurenoise(r);
    std::cerr << "detection\n";
    r.detectors = {{"Mirovane (pitchfreq)", {}, {}}, {"aubio yin", {}, {}}, {"aubio yinfft", {}, {}}};
    detect(pieces, r.detectors);
    std::cerr << "speed\n";
    measurespeed(pieces, r);
    return r;
}

}  // namespace field
