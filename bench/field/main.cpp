// SPDX-License-Identifier: AGPL-3.0-or-later
// Mirovane's voices beside SoundTouch and Rubber Band on the same material:
// speed, latency and pitch accuracy of the voice, where its formants go on
// sung vowels and whether it adds periodicity to white noise, all measured
// here or by aubio, and Mirovane's detector beside aubio's.
//
//   mirovane_field_bench MATERIALDIR OUTDIR
//
// writes OUTDIR/results.md (also printed) and OUTDIR/results.mvg, the chart.
#include <SoundTouch.h>
#include <rubberband/RubberBandStretcher.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <fstream>
#include <iostream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "chart.h"
#include "material.h"
#include "measure.h"
#include "shifters.h"
#include "testsignals.h"

namespace {

using namespace field;

constexpr int intervals[] = {-12, -7, -5, 3, 4, 7, 9, 12};
constexpr int nintervals = int(std::size(intervals));
// The formant measure takes every interval, so that the warp can be read
// against the interval all the way.
constexpr int formantlowest = -12, formanthighest = 12;
constexpr int nformantintervals = formanthighest - formantlowest + 1;
constexpr int speedinterval = 7;
constexpr int speedrounds = 3;
constexpr double speedseconds = 20.0;
constexpr double attack = 0.2;  // seconds of each note left out of the pitch measurements
constexpr double gross = 50.0;  // cents
const double nan = std::numeric_limits<double>::quiet_NaN();

std::string signedinterval(int semitones) { return (semitones > 0 ? "+" : "") + std::to_string(semitones); }

double median(const std::vector<double> &v) { return percentile(v, 50.0); }

double ratioof(int semitones) { return std::pow(2.0, semitones / 12.0); }

// ---- latency

// A harmonic tone that starts at full level after 0.3 s of silence.
audio onsettone(double freq)
{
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
    return rise < 0 ? nan : 1000.0 * double(rise - halfrise(in, onset, steadyfrom, steadyto)) / rate;
}

struct latencies {
    std::vector<double> measured;  // ms, per interval: median over the tones
    std::vector<double> stated;    // ms, per interval
};

// The lag at which to read an engine's voice against its input: its median
// measured latency, none when it never rose.
long lagof(const latencies &l)
{
    const double ms = median(l.measured);
    return std::isnan(ms) ? 0 : samples(ms / 1000.0);
}

latencies measurelatency(const contender &c)
{
    latencies l;
    for (int semitones : intervals) {
        std::vector<double> delays;
        for (double freq : {110.0, 220.0, 440.0})
            delays.push_back(latencyms(*c.make(semitones), onsettone(freq)));
        l.measured.push_back(median(delays));
        const long stated = c.make(semitones)->statedlatency();
        l.stated.push_back(stated < 0 ? nan : 1000.0 * double(stated) / rate);
    }
    return l;
}

// ---- pitch accuracy of the voice

// YIN sees periods up to half its window: room for 2.5 periods, 1024 at least.
int yinwindow(double freq)
{
    int win = 1024;
    while (win < 2.5 * rate / freq)
        win *= 2;
    return win;
}

// aubio's YIN in whole windows over the steady part of note n in x, lag
// samples later.
std::vector<reading> steadypitch(const audio &x, const note &n, int win, long lag)
{
    return aubiopitch("yin", x, n.start + samples(attack) + lag, n.end + lag, win, win, win);
}

// |cents| of the voice's windows against the known note moved by the interval
// (nominal), and against the dry input's own estimate in the same place moved
// by the interval (relative), where that estimate is within gross of the note.
struct pitcherrors {
    std::vector<double> nominal, relative;
};

void compare(const std::vector<reading> &wet, const std::vector<reading> &dry, double freq, double ratio,
             pitcherrors &errors)
{
    for (size_t k = 0; k < std::min(wet.size(), dry.size()); ++k) {
        errors.nominal.push_back(std::fabs(centsoff(wet[k].freq, freq * ratio)));
        if (std::fabs(centsoff(dry[k].freq, freq)) <= gross)
            errors.relative.push_back(std::fabs(centsoff(wet[k].freq, dry[k].freq * ratio)));
    }
}

// ---- detection

constexpr double bandedges[] = {130.8, 329.7};  // C3, E4
const char *const bandnames[] = {"< 131 Hz", "131-330 Hz", "> 330 Hz"};

struct detector {
    std::string name;
    std::vector<double> errors;
    std::vector<double> bands[3];
};

void detect(const std::vector<piece> &pieces, std::vector<detector> &detectors)
{
    const long settle = samples(0.06);
    for (const piece &p : pieces)
        for (const note &n : p.notes) {
            const long from = n.start + samples(attack);
            const std::vector<reading> found[] = {
                mirovanepitch(p.sound, from, n.end, settle),
                aubiopitch("yin", p.sound, from, n.end, 2048, 512, settle),
                aubiopitch("yinfft", p.sound, from, n.end, 2048, 512, settle),
            };
            const double ref = notefreq(n.midi);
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

// ---- everything measured

// How much a voice of white noise repeats itself.
struct periodicity {
    double peakdb = nan;       // the largest narrow peak above the spectrum around it
    double correlation = nan;  // the largest autocorrelation, past a few ms of lag
};

struct results {
    std::vector<latencies> delay;                       // per engine
    std::vector<double> dry;                            // the dry input against its notes, |cents|
    std::vector<std::vector<pitcherrors>> errors;       // [engine][interval]
    std::vector<std::vector<std::vector<double>>> warps;  // [engine][formant interval]: semitones, per vowel note
    std::vector<periodicity> drynoise;                  // the noise itself, over each interval's band
    std::vector<std::vector<periodicity>> noise;        // [engine][interval]
    std::vector<detector> detectors;
    std::vector<double> pitchedspeed, noisespeed;  // x real time, per engine
};

// ---- formants of sung vowels

constexpr double formantattack = 0.3;  // seconds of each vowel left out of the envelope
constexpr int formantframe = 4096;     // resolves the partials of 110 Hz under vibrato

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
        const int win = yinwindow(0.8 * notefreq(n.midi));
        std::vector<double> found;
        for (const reading &r : aubiopitch("yin", p.sound, s.from, s.to, win, win, win))
            if (r.freq > 0.0)
                found.push_back(r.freq);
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
    r.warps.assign(engines.size(), std::vector<std::vector<double>>(nformantintervals));
    for (int semitones = formantlowest; semitones <= formanthighest; ++semitones) {
        std::cerr << "formants: " << signedinterval(semitones) << " semitones\n";
        const double ratio = ratioof(semitones);
        for (size_t e = 0; e < engines.size(); ++e) {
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

// ---- periodicity added to white noise

constexpr double noiseseconds = 12.0;
constexpr double noisesettle = 1.0;  // seconds left out at the start: the voice's onset
constexpr int noiseframe = 8192;     // bins of 5.4 Hz
constexpr int noisehalfwidth = 24;   // the spectrum around a bin: +-130 Hz
constexpr double noiselo = 100.0, noisehi = 16000.0;
constexpr double correlationfrom = 0.005, correlationto = 0.1;  // seconds of lag

// Within the band the voice can fill: a voice shifted down has nothing
// above the input's top times the ratio.
periodicity measureperiodicity(const audio &x, double ratio)
{
    const long from = samples(noisesettle), to = long(x.size());
    const double binhz = rate / noiseframe;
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

// ---- speed

// 1.5 s from each piece after its first 0.2 s, up to the speed test's length.
audio pitchedexcerpt(const std::vector<piece> &pieces)
{
    audio x;
    while (x.size() < size_t(samples(speedseconds)))
        for (const piece &p : pieces) {
            const long from = samples(0.2), to = std::min<long>(from + samples(1.5), long(p.sound.size()));
            x.insert(x.end(), p.sound.begin() + from, p.sound.begin() + to);
        }
    x.resize(size_t(samples(speedseconds)));
    return x;
}

double cpuseconds(const contender &c, const audio &in)
{
    const auto s = c.make(speedinterval);
    audio out;
    out.reserve(2 * in.size());
    const std::clock_t start = std::clock();
    for (size_t at = 0; at < in.size(); at += block)
        s->process(in.data() + at, int(std::min<size_t>(block, in.size() - at)), out);
    return double(std::clock() - start) / CLOCKS_PER_SEC;
}

// ---- the runs

void measurepitch(const std::vector<piece> &pieces, results &r)
{
    const std::vector<contender> &engines = contenders();
    for (const piece &p : pieces)
        for (const note &n : p.notes)
            for (const reading &x : steadypitch(p.sound, n, yinwindow(notefreq(n.midi)), 0))
                r.dry.push_back(std::fabs(centsoff(x.freq, notefreq(n.midi))));

    r.errors.assign(engines.size(), std::vector<pitcherrors>(nintervals));
    for (int i = 0; i < nintervals; ++i) {
        std::cerr << "pitch: " << signedinterval(intervals[i]) << " semitones\n";
        const double ratio = ratioof(intervals[i]);
        const auto window = [&](const note &n) {
            return yinwindow(std::min(notefreq(n.midi), notefreq(n.midi) * ratio));
        };
        for (const piece &p : pieces) {
            std::vector<std::vector<reading>> dry;
            for (const note &n : p.notes)
                dry.push_back(steadypitch(p.sound, n, window(n), 0));
            for (size_t e = 0; e < engines.size() && !p.notes.empty(); ++e) {
                const audio v = voice(*engines[e].make(intervals[i]), p.sound);
                const double lagms = r.delay[e].measured[i];
                const long lag = std::isnan(lagms) ? 0 : samples(lagms / 1000.0);
                for (size_t k = 0; k < p.notes.size(); ++k)
                    compare(steadypitch(v, p.notes[k], window(p.notes[k]), lag), dry[k], notefreq(p.notes[k].midi),
                            ratio, r.errors[e][i]);
            }
        }
    }
}

void measurespeed(const std::vector<piece> &pieces, results &r)
{
    const std::vector<contender> &engines = contenders();
    const audio pitched = pitchedexcerpt(pieces);
    const audio noise = tofloat(testsignals::noise(int(samples(speedseconds))));
    std::vector<double> pitchedcpu(engines.size(), INFINITY), noisecpu(engines.size(), INFINITY);
    // Rounds rather than repeats in a row, so that a burst of load elsewhere
    // hits every engine alike.
    for (int round = 0; round < speedrounds; ++round)
        for (size_t e = 0; e < engines.size(); ++e) {
            pitchedcpu[e] = std::min(pitchedcpu[e], cpuseconds(engines[e], pitched));
            noisecpu[e] = std::min(noisecpu[e], cpuseconds(engines[e], noise));
        }
    for (size_t e = 0; e < engines.size(); ++e) {
        r.pitchedspeed.push_back(speedseconds / pitchedcpu[e]);
        r.noisespeed.push_back(speedseconds / noisecpu[e]);
    }
}

results measure(const std::vector<piece> &pieces, const std::vector<piece> &vowelpieces)
{
    results r;
    for (const contender &c : contenders()) {
        std::cerr << "latency: " << c.name << '\n';
        r.delay.push_back(measurelatency(c));
    }
    measurepitch(pieces, r);
    measureformants(vowelpieces, r);
    std::cerr << "noise\n";
    measurenoise(r);
    std::cerr << "detection\n";
    r.detectors = {{"Mirovane (pitchfreq)", {}, {}}, {"aubio yin", {}, {}}, {"aubio yinfft", {}, {}}};
    detect(pieces, r.detectors);
    std::cerr << "speed\n";
    measurespeed(pieces, r);
    return r;
}

// ---- report

std::string machine()
{
    std::ifstream cpuinfo("/proc/cpuinfo");
    std::string model = "unknown processor";
    for (std::string line; std::getline(cpuinfo, line);)
        if (line.rfind("model name", 0) == 0) {
            model = line.substr(line.find(':') + 2);
            break;
        }
    std::ifstream loadavg("/proc/loadavg");
    std::string one, five, fifteen;
    loadavg >> one >> five >> fifteen;
    return model + ", load average " + one + " " + five + " " + fifteen;
}

// "lo-hi" of the values that are numbers, or the one value they share.
std::string range(const std::vector<double> &v, int decimals)
{
    const std::string lo = fixed(percentile(v, 0.0), decimals), hi = fixed(percentile(v, 100.0), decimals);
    return lo == hi ? lo : lo + "-" + hi;
}

// One engine's errors of one kind, over all intervals.
std::vector<double> pooled(const std::vector<pitcherrors> &perinterval, std::vector<double> pitcherrors::*part)
{
    std::vector<double> all;
    for (const pitcherrors &errs : perinterval)
        all.insert(all.end(), (errs.*part).begin(), (errs.*part).end());
    return all;
}

std::string errorcell(const std::vector<double> &errors)
{
    return fixed(median(errors), 1) + " / " + fixed(percentile(errors, 95.0), 1);
}

std::string materialsummary(const std::vector<piece> &pieces)
{
    double seconds = 0.0;
    size_t notes = 0;
    int lowest = 127, highest = 0;
    for (const piece &p : pieces) {
        seconds += double(p.sound.size()) / rate;
        notes += p.notes.size();
        for (const note &n : p.notes) {
            lowest = std::min(lowest, n.midi);
            highest = std::max(highest, n.midi);
        }
    }
    return std::to_string(pieces.size()) + " pieces, " + fixed(seconds, 1) + " s, " + std::to_string(notes) +
           " known notes (MIDI " + std::to_string(lowest) + "-" + std::to_string(highest) + ")";
}

// Semitones with their sign, to 0.01 as the warp is searched.
std::string signedsemitones(double v) { return (v > 0.0 ? "+" : "") + fixed(v, 2); }

// Median [25th, 75th percentile].
std::string warpcell(const std::vector<double> &warps)
{
    return signedsemitones(median(warps)) + " [" + signedsemitones(percentile(warps, 25.0)) + ", " +
           signedsemitones(percentile(warps, 75.0)) + "]";
}

// One engine's warps at every interval but none, each taken as its distance
// from where a voice would put the formants if it kept them (target 0) or
// moved them with the pitch (target the interval).
std::vector<double> warpdistances(const std::vector<std::vector<double>> &perinterval, bool followpitch)
{
    std::vector<double> all;
    for (int semitones = formantlowest; semitones <= formanthighest; ++semitones)
        if (semitones != 0)
            for (double w : perinterval[size_t(semitones - formantlowest)])
                all.push_back(std::fabs(w - (followpitch ? semitones : 0)));
    return all;
}

void formanttable(std::ostream &md, const results &r)
{
    const std::vector<contender> &engines = contenders();
    md << "| interval |";
    for (const contender &c : engines)
        md << ' ' << c.name << " |";
    md << "\n|---|";
    for (size_t e = 0; e < engines.size(); ++e)
        md << "---:|";
    md << '\n';
    for (int semitones = formantlowest; semitones <= formanthighest; ++semitones) {
        md << "| " << signedinterval(semitones) << " |";
        for (size_t e = 0; e < engines.size(); ++e)
            md << ' ' << warpcell(r.warps[e][size_t(semitones - formantlowest)]) << " |";
        md << '\n';
    }
    for (const auto &[followpitch, label] : {std::pair{false, "all but 0: \\|warp\\|"},
                                              {true, "all but 0: \\|warp - interval\\|"}}) {
        md << "| " << label << " |";
        for (size_t e = 0; e < engines.size(); ++e)
            md << ' ' << warpcell(warpdistances(r.warps[e], followpitch)) << " |";
        md << '\n';
    }
}

std::string noisecell(const periodicity &p) { return fixed(p.peakdb, 1) + " / " + fixed(p.correlation, 3); }

// The highest peak and correlation over the intervals.
periodicity worst(const std::vector<periodicity> &perinterval)
{
    periodicity w{-INFINITY, 0.0};
    for (const periodicity &p : perinterval) {
        w.peakdb = std::max(w.peakdb, p.peakdb);
        w.correlation = std::max(w.correlation, p.correlation);
    }
    return w;
}

void noisetable(std::ostream &md, const results &r)
{
    md << "| engine |";
    for (int s : intervals)
        md << ' ' << signedinterval(s) << " |";
    md << " worst |\n|---|";
    for (int i = 0; i <= nintervals; ++i)
        md << "---:|";
    md << '\n';
    const auto row = [&](const std::string &name, const std::vector<periodicity> &perinterval) {
        md << "| " << name << " |";
        for (const periodicity &p : perinterval)
            md << ' ' << noisecell(p) << " |";
        md << ' ' << noisecell(worst(perinterval)) << " |\n";
    };
    row("the noise itself", r.drynoise);
    for (size_t e = 0; e < contenders().size(); ++e)
        row(contenders()[e].name, r.noise[e]);
}

// The vowels' notes are what was asked for, not what was sung: only counted.
std::string vowelsummary(const std::vector<piece> &vowelpieces)
{
    double seconds = 0.0;
    size_t made = 0, rendered = 0;
    for (const piece &p : vowelpieces) {
        seconds += double(p.sound.size()) / rate;
        const bool fromfile = p.name.size() > 4 && p.name.compare(p.name.size() - 4, 4, ".wav") == 0;
        (fromfile ? rendered : made) += p.notes.size();
    }
    return std::to_string(vowelpieces.size()) + " pieces, " + fixed(seconds, 1) + " s, " +
           std::to_string(made + rendered) + " notes (" + std::to_string(made) + " made here, " +
           std::to_string(rendered) + " from espeak-ng)";
}

void accuracytable(std::ostream &md, const results &r, std::vector<double> pitcherrors::*part)
{
    md << "| engine |";
    for (int s : intervals)
        md << ' ' << signedinterval(s) << " |";
    md << " all | > " << fixed(gross, 0) << " cents |\n|---|";
    for (int i = 0; i <= nintervals + 1; ++i)
        md << "---:|";
    md << '\n';
    for (size_t e = 0; e < contenders().size(); ++e) {
        md << "| " << contenders()[e].name << " |";
        for (const pitcherrors &errs : r.errors[e])
            md << ' ' << errorcell(errs.*part) << " |";
        const std::vector<double> all = pooled(r.errors[e], part);
        md << ' ' << errorcell(all) << " | " << fixed(shareabove(all, gross), 1) << " % |\n";
    }
}

std::string markdown(const results &r, const std::vector<piece> &pieces, const std::vector<piece> &vowelpieces,
                     const std::string &load)
{
    const std::vector<contender> &engines = contenders();
    std::ostringstream md;
    md << "# Mirovane beside other pitch shifters\n\n"
       << "Material: " << materialsummary(pieces) << "; sung vowels: " << vowelsummary(vowelpieces)
       << ". Mono, 44.1 kHz, blocks of " << block
       << " samples, every engine in real-time use and run on silence for "
       << fixed(1000.0 * primeblocks * block / rate, 0) << " ms before the input starts.  \n"
       << "Machine: " << load << " at the start.  \n"
       << "Libraries: SoundTouch " << soundtouch::SoundTouch::getVersionString() << ", Rubber Band "
       << RUBBERBAND_VERSION << ", aubio " << FIELD_AUBIO_VERSION << ".\n\n";

    md << "## Speed and latency\n\n"
       << "Speed: seconds of audio per second of CPU time for one channel, shifting " << signedinterval(speedinterval)
       << " semitones, best of " << speedrounds << " rounds over " << fixed(speedseconds, 0)
       << " s of pitched material and of white noise. Latency: from the input's envelope (5 ms RMS) reaching half "
          "its steady level to the voice's, for harmonic tones at 110, 220 and 440 Hz starting after silence, "
          "including the delay a host needs so that no block runs short; median over the intervals [range]. "
          "Stated: what the library reports (SoundTouch: initial latency, Rubber Band: start delay).\n\n"
       << "| engine | pitched, x real time | noise, x real time | latency, ms | stated latency, ms |\n"
       << "|---|---:|---:|---:|---:|\n";
    for (size_t e = 0; e < engines.size(); ++e)
        md << "| " << engines[e].name << " | " << fixed(r.pitchedspeed[e], 0) << " | " << fixed(r.noisespeed[e], 0)
           << " | " << fixed(median(r.delay[e].measured), 1) << " [" << range(r.delay[e].measured, 1) << "] | "
           << range(r.delay[e].stated, 1) << " |\n";

    md << "\n## Pitch accuracy of the voice\n\n"
       << "aubio's YIN over whole windows of each note's steady part (the first " << fixed(attack * 1000, 0)
       << " ms left out; the voice read its measured latency later; the window sized for the lower of input and "
          "voice): |cents| median / 95th percentile per interval, and the share of windows more than "
       << fixed(gross, 0) << " cents off.\n\n"
       << "Against the known note moved by the interval. The dry input measured the same way against its notes: "
       << errorcell(r.dry) << " cents, " << fixed(shareabove(r.dry, gross), 1) << " % off, over " << r.dry.size()
       << " windows.\n\n";
    accuracytable(md, r, &pitcherrors::nominal);
    md << "\nAgainst the dry input's own estimate in the same window moved by the interval, wherever that "
          "estimate lies within "
       << fixed(gross, 0) << " cents of the note: vibrato, tuning and the estimator's own slips mostly cancel.\n\n";
    accuracytable(md, r, &pitcherrors::relative);

    md << "\n## Formants of sung vowels\n\n"
       << "The frequency warp, in semitones, that best carries the input's spectral envelope onto the voice's. "
          "Each envelope joins the power in each partial's band of the average spectrum ("
       << formantframe << "-point Hann frames) over a note's steady part (the first " << fixed(formantattack * 1000, 0)
       << " ms left out; the voice read its measured latency later), smoothed over half the wider harmonic "
          "spacing of input and voice; the warp is searched in steps of 0.01 semitone within 14 either way, for the "
          "least squared difference of the envelopes in dB, once their mean difference is taken out, over the "
          "input's band from the higher fundamental (200 Hz at least) to 5 kHz wherever the input lies within 60 dB "
          "of its strongest point there. On vowels made here it finds a warp to 0.2 semitone where pitch and "
          "formants move together, and to 0.5 (mostly 0.1) where they part and other partials sample the envelope, "
          "while the voice stays below some 500 Hz; above, the partials of i and u straddle their low formants and "
          "it frays. "
          "A voice whose formants move with its pitch shows the interval, one that keeps them shows 0. Median "
          "[25th, 75th percentile] over the vowel notes: ";
    for (const vowel &v : vowels)
        md << v.name << " (" << fixed(v.formants[0], 0) << ", " << fixed(v.formants[1], 0) << ", "
           << fixed(v.formants[2], 0) << " Hz), ";
    md << "made here through formant resonators at " << fixed(notefreq(vowelnotes[0]), 0) << " to "
       << fixed(notefreq(vowelnotes[std::size(vowelnotes) - 1]), 0) << " Hz with a " << fixed(vibratocents, 0)
       << "-cent vibrato, and espeak-ng holding the same vowels on three steady pitches. The last two rows pool "
          "the intervals other than 0: the distance of the warp from 0 (formants kept) and from the interval "
          "(formants moved).\n\n";
    formanttable(md, r);

    md << "\n## White noise in\n\n"
       << fixed(noiseseconds, 0) << " s of uniform white noise through each engine, the first "
       << fixed(noisesettle, 0)
       << " s of the voice left out. Peak: how far, in dB, the strongest bin of the voice's average spectrum ("
       << noiseframe << "-point Hann frames, " << fixed(rate / noiseframe, 1)
       << " Hz bins) rises above the median of the bins within " << fixed(noisehalfwidth * rate / noiseframe, 0)
       << " Hz of it, from " << fixed(noiselo, 0) << " Hz to " << fixed(noisehi / 1000, 0)
       << " kHz (times the ratio when shifting down). Correlation: the largest |autocorrelation| at lags of "
       << fixed(correlationfrom * 1000, 0) << " to " << fixed(correlationto * 1000, 0)
       << " ms, as a share of the energy. A voice that adds no periodicity stays near the noise itself; "
          "one that repeats stretches of it shows a peak in both. The noise itself is measured over the same band "
          "as the voices at each interval. Peak dB / correlation:\n\n";
    noisetable(md, r);

    md << "\n## Detection\n\n"
       << "Gross errors: the share of estimates more than " << fixed(gross, 0)
       << " cents off the known note (no pitch counts as one), over each note's steady part; aubio with a window of "
          "2048 and a hop of 512, Mirovane's pitchfreq read after every block; each detector started afresh at the "
          "steady part and read from 60 ms into it.\n\n"
       << "| detector | estimates | gross errors |";
    for (const char *band : bandnames)
        md << ' ' << band << " |";
    md << " median cents |\n|---|---:|---:|---:|---:|---:|---:|\n";
    for (const detector &d : r.detectors) {
        md << "| " << d.name << " | " << d.errors.size() << " | " << fixed(shareabove(d.errors, gross), 1) << " % |";
        for (const auto &band : d.bands)
            md << ' ' << fixed(shareabove(band, gross), 1) << " % |";
        md << ' ' << fixed(median(d.errors), 1) << " |\n";
    }
    return md.str();
}

std::string chart(const results &r)
{
    std::vector<std::string> names, intervalnames, detectornames;
    for (const contender &c : contenders())
        names.push_back(c.name);
    for (int s : intervals)
        intervalnames.push_back(signedinterval(s));
    intervalnames.push_back("all");
    for (const detector &d : r.detectors)
        detectornames.push_back(d.name);

    panel speed{"Speed, x real time (one channel)", names, {"pitched", "noise"}, {r.pitchedspeed, r.noisespeed}, true};
    panel latency{"Latency, ms", names, {"measured", "stated"}, {{}, {}}, false};
    for (const latencies &l : r.delay) {
        latency.values[0].push_back(median(l.measured));
        latency.values[1].push_back(median(l.stated));
    }
    panel detection{"Detection gross errors (> 50 cents), %", detectornames, {"all"}, {{}}, false};
    detection.groups.insert(detection.groups.end(), std::begin(bandnames), std::end(bandnames));
    detection.values.resize(detection.groups.size());
    for (const detector &d : r.detectors) {
        detection.values[0].push_back(shareabove(d.errors, gross));
        for (size_t b = 0; b < std::size(d.bands); ++b)
            detection.values[b + 1].push_back(shareabove(d.bands[b], gross));
    }

    std::vector<panel> panels = {speed, latency, detection};
    const std::vector<std::string> shiftnames(intervalnames.begin(), intervalnames.end() - 1);  // without "all"
    panel warp{"Formant warp on sung vowels, median semitones", names, shiftnames, {}, false};
    const periodicity dry = worst(r.drynoise);
    panel peak{"White noise in: narrow spectral peak, dB (noise itself " + fixed(dry.peakdb, 1) + ")", names,
               shiftnames, {}, false};
    panel correlation{"White noise in: autocorrelation peak (noise itself " + fixed(dry.correlation, 3) + ")", names,
                      shiftnames, {}, false};
    for (int i = 0; i < nintervals; ++i) {
        warp.values.emplace_back();
        peak.values.emplace_back();
        correlation.values.emplace_back();
        for (size_t e = 0; e < names.size(); ++e) {
            warp.values.back().push_back(median(r.warps[e][size_t(intervals[i] - formantlowest)]));
            peak.values.back().push_back(r.noise[e][size_t(i)].peakdb);
            correlation.values.back().push_back(r.noise[e][size_t(i)].correlation);
        }
    }
    for (const auto &[part, against] : {std::pair{&pitcherrors::nominal, "note"}, {&pitcherrors::relative, "dry"}}) {
        const std::string suffix = std::string(" (against the ") + against + ")";
        panel middle{"Voice, median |cents|" + suffix, names, intervalnames, {}, true};
        panel tail{"Voice, 95th percentile |cents|" + suffix, names, intervalnames, {}, true};
        panel off{"Voice, % of windows > 50 cents off" + suffix, names, intervalnames, {}, false};
        for (int i = 0; i <= nintervals; ++i) {
            middle.values.emplace_back();
            tail.values.emplace_back();
            off.values.emplace_back();
            for (const std::vector<pitcherrors> &perinterval : r.errors) {
                const std::vector<double> errs = i < nintervals ? perinterval[i].*part : pooled(perinterval, part);
                middle.values.back().push_back(median(errs));
                tail.values.back().push_back(percentile(errs, 95.0));
                off.values.back().push_back(shareabove(errs, gross));
            }
        }
        panels.insert(panels.end(), {middle, tail, off});
    }
    panels.insert(panels.end(), {warp, peak, correlation});
    return drawmvg(panels, 3, 640, 420);
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::cerr << "usage: " << argv[0] << " MATERIALDIR OUTDIR\n";
        return 2;
    }
    const std::string outdir = argv[2];
    try {
        // Vowels, rendered and made here, serve the formant measure only.
        std::vector<piece> pieces, vowelpieces = synthvowels();
        for (piece &p : loadmaterial(argv[1]))
            (p.kind == "vowel" ? vowelpieces : pieces).push_back(std::move(p));
        const std::string load = machine();
        const results r = measure(pieces, vowelpieces);
        const std::string md = markdown(r, pieces, vowelpieces, load);
        std::cout << md;
        std::ofstream(outdir + "/results.md") << md;
        std::ofstream(outdir + "/results.mvg") << chart(r);
    } catch (const std::exception &e) {
        std::cerr << "mirovane_field_bench: " << e.what() << '\n';
        return 1;
    }
    return 0;
}
