// SPDX-License-Identifier: AGPL-3.0-or-later
// The comparison's runs: the settings they share with the report that
// describes them, and what each run leaves for the report.
#pragma once

#include <cmath>
#include <limits>
#include <iterator>
#include <string>
#include <vector>

#include "material.h"
#include "measure.h"

namespace field {

inline constexpr int intervals[] = {-12, -7, -5, 3, 4, 7, 9, 12};
inline constexpr int nintervals = int(std::size(intervals));
// The formant measure takes every interval, so that the warp can be read
// against the interval all the way.
inline constexpr int formantlowest = -12, formanthighest = 12;
inline constexpr int nformantintervals = formanthighest - formantlowest + 1;
inline constexpr int speedinterval = 7;
inline constexpr int speedrounds = 3;
inline constexpr double speedseconds = 20.0;
inline constexpr double attack = 0.2;  // seconds of each note left out of the pitch measurements
inline constexpr double gross = 50.0;  // cents
inline const double nan = std::numeric_limits<double>::quiet_NaN();

inline std::string signedinterval(int semitones) { return (semitones > 0 ? "+" : "") + std::to_string(semitones); }

inline double median(const std::vector<double> &v) { return percentile(v, 50.0); }

// ---- latency

struct latencies {
    std::vector<double> measured;  // ms, per interval: median over the tones
    std::vector<double> stated;    // ms, per interval
};

// ---- pitch accuracy of the voice

// |cents| of the voice's windows against the known note moved by the interval
// (nominal), and against the dry input's own estimate in the same place moved
// by the interval (relative), where that estimate is within gross of the note;
// and each note's median nominal error, a wrong note where it is over gross.
struct pitcherrors {
    std::vector<double> nominal, relative, notes;
};

// ---- detection

inline constexpr double bandedges[] = {130.8, 329.7};  // C3, E4
inline const char *const bandnames[] = {"< 131 Hz", "131-330 Hz", "> 330 Hz"};

struct detector {
    std::string name;
    std::vector<double> errors;
    std::vector<double> bands[3];
};

// ---- formants of sung vowels

inline constexpr double formantattack = 0.3;  // seconds of each vowel left out of the envelope
inline constexpr int formantframe = 4096;     // resolves the partials of 110 Hz under vibrato

// The natural voice's Formant setting: the warp it gives at a few intervals.
inline constexpr int formantsettingintervals[] = {-7, 0, 7};
inline constexpr double formantsettings[] = {-4.0, 3.0};
inline constexpr int nformantsettingintervals = int(std::size(formantsettingintervals));
inline constexpr int nformantsettings = int(std::size(formantsettings));

// ---- periodicity added to white noise

inline constexpr double noiseseconds = 12.0;
inline constexpr double noisesettle = 1.0;  // seconds left out at the start: the voice's onset
inline constexpr int noiseframe = 8192;     // bins of 5.4 Hz
inline constexpr int noisehalfwidth = 24;   // the spectrum around a bin: +-130 Hz
inline constexpr double noiselo = 100.0, noisehi = 16000.0;
inline constexpr double correlationfrom = 0.005, correlationto = 0.1;  // seconds of lag

// How much a voice of white noise repeats itself.
struct periodicity {
    double peakdb = nan;       // the largest narrow peak above the spectrum around it
    double correlation = nan;  // the largest autocorrelation, past a few ms of lag
};

// ---- everything measured

struct results {
    std::vector<latencies> delay;                       // per engine
    std::vector<double> dry;                            // the dry input against its notes, |cents|
    std::vector<std::vector<pitcherrors>> errors;       // [engine][interval]
    std::vector<std::vector<std::vector<double>>> warps;  // [engine][formant interval]: semitones, per vowel note
    // [interval][setting]: the natural voice's warp with its Formant set, semitones, per vowel note
    std::vector<std::vector<std::vector<double>>> settingwarps;
    std::vector<periodicity> drynoise;                  // the noise itself, over each interval's band
    std::vector<std::vector<periodicity>> noise;        // [engine][interval]
    std::vector<detector> detectors;
    std::vector<double> pitchedspeed, noisespeed;  // x real time, per engine
};

// Every run in turn, on the pieces and, for the formants, the vowels.
results measure(const std::vector<piece> &pieces, const std::vector<piece> &vowelpieces);

// The natural voice's warp with its Formant set, at each interval and
// setting of the tables above, into r.settingwarps (r.delay measured first).
void measureformantsetting(const std::vector<piece> &vowelpieces, results &r);

// The speed run: seconds of audio per second of CPU time, into r's speeds.
void measurespeed(const std::vector<piece> &pieces, results &r);

}  // namespace field
