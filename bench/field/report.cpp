// SPDX-License-Identifier: AGPL-3.0-or-later
#include "report.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "chart.h"
#include "shifters.h"

namespace field {

// If /proc/cpuinfo cannot be read the model stays "unknown processor", and if /proc/loadavg cannot
// be read the three load fields stay empty strings.
std::string machine()
{
    std::ifstream cpuinfo("/proc/cpuinfo");
    std::string model = "unknown processor";
    for (std::string line; std::getline(cpuinfo, line);)
        if (line.rfind("model name", 0) == 0) {
            // Only the first "model name" line is used; the + 2 skips the colon and the space
            // after it.
            model = line.substr(line.find(':') + 2);
            break;
        }
    std::ifstream loadavg("/proc/loadavg");
    std::string one, five, fifteen;
    // The first three fields of /proc/loadavg are the 1, 5 and 15 minute load averages.
    loadavg >> one >> five >> fifteen;
    return model + ", load average " + one + " " + five + " " + fifteen;
}

// One engine's errors of one kind, over all intervals.
std::vector<double> pooled(const std::vector<pitcherrors> &perinterval, std::vector<double> pitcherrors::*part)
{
    // Errors are concatenated in interval order, so the result is empty only when every interval
    // is empty.
    std::vector<double> all;
    for (const pitcherrors &errs : perinterval)
        all.insert(all.end(), (errs.*part).begin(), (errs.*part).end());
    return all;
}

// The highest peak and correlation over the intervals.
periodicity worst(const std::vector<periodicity> &perinterval)
{
    // Because the peak starts at -INFINITY, a list whose peaks are all non-finite still reads as
    // silent in noisecell. The correlation starts at 0, the lowest value an absolute correlation
    // can take. std::max keeps its first argument when the second is NaN, so NaN values never
    // replace w.
    periodicity w{-INFINITY, 0.0};
    for (const periodicity &p : perinterval) {
        w.peakdb = std::max(w.peakdb, p.peakdb);
        w.correlation = std::max(w.correlation, p.correlation);
    }
    return w;
}

namespace {

// "lo-hi" of the values that are numbers, or the one value they share.
std::string range(const std::vector<double> &v, int decimals)
{
    // The 0th and 100th percentiles serve as the minimum and maximum. The cell collapses to one
    // value when both round alike, for example 11.62 and 11.64 to one decimal both give "11.6".
    const std::string lo = fixed(percentile(v, 0.0), decimals), hi = fixed(percentile(v, 100.0), decimals);
    return lo == hi ? lo : lo + "-" + hi;
}

std::string errorcell(const std::vector<double> &errors)
{
    // A cell reads as the median then the 95th percentile, each to one decimal.
    return fixed(median(errors), 1) + " / " + fixed(percentile(errors, 95.0), 1);
}

std::string materialsummary(const std::vector<piece> &pieces)
{
    double seconds = 0.0;
    size_t notes = 0;
    // The range starts inverted so that any note narrows it; with no notes at all the summary
    // reads MIDI 127-0.
    int lowest = 127, highest = 0;
    for (const piece &p : pieces) {
        // Length comes from the sample count divided by the sample rate.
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
    // A cell reads as the median, then the interquartile range in brackets, all signed.
    return signedsemitones(median(warps)) + " [" + signedsemitones(percentile(warps, 25.0)) + ", " +
           signedsemitones(percentile(warps, 75.0)) + "]";
}

// One engine's warps at every interval but none, each taken as its distance
// from where a voice would put the formants if it kept them (target 0) or
// moved them with the pitch (target the interval).
std::vector<double> warpdistances(const std::vector<std::vector<double>> &perinterval, bool followpitch)
{
    std::vector<double> all;
    // Interval 0 is skipped because there the kept and moved targets are the same. At +5, a warp
    // of +4.8 gives 4.8 from 0 and 0.2 from the interval.
    for (int semitones = formantlowest; semitones <= formanthighest; ++semitones)
        if (semitones != 0)
            for (double w : perinterval[size_t(semitones - formantlowest)])
                all.push_back(std::fabs(w - (followpitch ? semitones : 0)));
    return all;
}

// Lays out a markdown table with one column per engine; the "---:" separators right-align the
// numbers. It has one row per formant interval, then two pooled rows.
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
    // The bars are escaped so that markdown does not split the label into extra cells.
    for (const auto &[followpitch, label] : {std::pair{false, "all but 0: \\|warp\\|"},
                                              {true, "all but 0: \\|warp - interval\\|"}}) {
        md << "| " << label << " |";
        for (size_t e = 0; e < engines.size(); ++e)
            md << ' ' << warpcell(warpdistances(r.warps[e], followpitch)) << " |";
        md << '\n';
    }
}

// The natural voice's warp with its Formant set: a row per interval, a
// column per setting, where the setting itself is the answer.
void formantsettingtable(std::ostream &md, const results &r)
{
    md << "| interval |";
    for (double f : formantsettings)
        md << " Formant " << signedsemitones(f) << " |";
    md << "\n|---|";
    // The separator count follows nformantsettings while the header follows formantsettings, so
    // the two must agree.
    for (int f = 0; f < nformantsettings; ++f)
        md << "---:|";
    md << '\n';
    for (int i = 0; i < nformantsettingintervals; ++i) {
        md << "| " << signedinterval(formantsettingintervals[i]) << " |";
        for (int f = 0; f < nformantsettings; ++f)
            md << ' ' << warpcell(r.settingwarps[size_t(i)][size_t(f)]) << " |";
        md << '\n';
    }
}

// A voice that stays silent (a sound without a pitch after silence) has no
// spectrum to measure.
std::string noisecell(const periodicity &p)
{
    // Non-finite peaks, including the -INFINITY that worst starts from, print as "silent" instead
    // of a number.
    if (!std::isfinite(p.peakdb))
        return "silent";
    return fixed(p.peakdb, 1) + " / " + fixed(p.correlation, 3);
}

void noisetable(std::ostream &md, const results &r)
{
    md << "| engine |";
    for (int s : intervals)
        md << ' ' << signedinterval(s) << " |";
    // Columns are the intervals plus "worst"; the loop writes nintervals + 1 right-aligned
    // separators after the name column.
    md << " worst |\n|---|";
    for (int i = 0; i <= nintervals; ++i)
        md << "---:|";
    md << '\n';
    // Each row prints one cell per interval, then that row's worst. The dry noise row comes first
    // as the reference.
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
        // A piece whose name ends in ".wav" counts its notes as rendered by espeak-ng; any other
        // piece counts them as made here.
        const bool fromfile = p.name.size() > 4 && p.name.compare(p.name.size() - 4, 4, ".wav") == 0;
        (fromfile ? rendered : made) += p.notes.size();
    }
    return std::to_string(vowelpieces.size()) + " pieces, " + fixed(seconds, 1) + " s, " +
           std::to_string(made + rendered) + " notes (" + std::to_string(made) + " made here, " +
           std::to_string(rendered) + " from espeak-ng)";
}

// Writes one row per engine: a cell per interval, the pooled "all" cell and the share above gross,
// plus a wrong-notes count only for the nominal errors.
void accuracytable(std::ostream &md, const results &r, std::vector<double> pitcherrors::*part)
{
    md << "| engine |";
    for (int s : intervals)
        md << ' ' << signedinterval(s) << " |";
    // Wrong notes go by the known notes.
    const bool notes = part == &pitcherrors::nominal;
    md << " all | > " << fixed(gross, 0) << " cents |" << (notes ? " wrong notes |" : "") << "\n|---|";
    // The loop writes nintervals + 2 separators (intervals, all, share), or nintervals + 3 when
    // the wrong-notes column is present.
    for (int i = 0; i <= nintervals + (notes ? 2 : 1); ++i)
        md << "---:|";
    md << '\n';
    for (size_t e = 0; e < contenders().size(); ++e) {
        md << "| " << contenders()[e].name << " |";
        for (const pitcherrors &errs : r.errors[e])
            md << ' ' << errorcell(errs.*part) << " |";
        const std::vector<double> all = pooled(r.errors[e], part);
        md << ' ' << errorcell(all) << " | " << fixed(shareabove(all, gross), 1) << " % |";
        if (notes) {
            const std::vector<double> medians = pooled(r.errors[e], &pitcherrors::notes);
            // !(c <= gross) also counts a NaN median as wrong. With gross at 50, a median of 50.0
            // is right and 50.1 is wrong.
            md << ' ' << std::count_if(medians.begin(), medians.end(), [](double c) { return !(c <= gross); })
               << " of " << medians.size() << " |";
        }
        md << '\n';
    }
}

// The libraries compared and measured with, and the shifters left out of
// the comparison for want of theirs.
std::string libraries()
{
    // Joins the items with ", ", with no separator before the first.
    const auto list = [](const std::vector<std::string> &items) {
        std::string text;
        for (const std::string &item : items)
            text += (text.empty() ? "" : ", ") + item;
        return text;
    };
    const peers p = otherlibraries();
    std::vector<std::string> used = p.found;
    // The aubio version comes from FIELD_AUBIO_VERSION, set at build time.
    used.push_back(std::string("aubio ") + FIELD_AUBIO_VERSION);
    std::string text = "Libraries: " + list(used) + ".";
    // The left-out sentence appears only when some shifter was left out.
    if (!p.leftout.empty())
        text += " Left out, their libraries not found when the bench was built: " + list(p.leftout) + ".";
    return text;
}

}  // namespace

// Writes the report in order: heading (material, machine, libraries), speed and latency, the two
// pitch accuracy tables, formants, white noise and detection. The text quotes the same constants
// the runs use, so the figures stated there match what was measured.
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
       << libraries() << "\n\n";

    md << "## Speed and latency\n\n"
       << "Speed: seconds of audio per second of CPU time for one channel, shifting " << signedinterval(speedinterval)
       << " semitones, best of " << speedrounds << " rounds over " << fixed(speedseconds, 0)
       << " s of pitched material and of white noise. Latency: from the input's envelope (5 ms RMS) reaching half "
          "its steady level to the voice's, for harmonic tones at 110, 220 and 440 Hz starting after silence, "
          "including the delay a host needs so that no block runs short; median over the intervals [range]. "
          "Stated: what the library reports (SoundTouch: initial latency, Rubber Band: start delay).\n\n"
       << "| engine | pitched, x real time | noise, x real time | latency, ms | stated latency, ms |\n"
       << "|---|---:|---:|---:|---:|\n";
    // The latency cell is the median over intervals with its range in brackets; stated latency
    // shows only its range.
    for (size_t e = 0; e < engines.size(); ++e)
        md << "| " << engines[e].name << " | " << fixed(r.pitchedspeed[e], 0) << " | " << fixed(r.noisespeed[e], 0)
           << " | " << fixed(median(r.delay[e].measured), 1) << " [" << range(r.delay[e].measured, 1) << "] | "
           << range(r.delay[e].stated, 1) << " |\n";

    md << "\n## Pitch accuracy of the voice\n\n"
       << "aubio's YIN over whole windows of each note's steady part (the first " << fixed(attack * 1000, 0)
       << " ms left out; the voice read its measured latency later; the window sized for the lower of input and "
          "voice): |cents| median / 95th percentile per interval, and the share of windows more than "
       << fixed(gross, 0) << " cents off.\n\n"
       << "Against the known note moved by the interval; a wrong note is a note at an interval whose windows' "
          "median lies more than "
       << fixed(gross, 0) << " cents off. The dry input measured the same way against its notes: "
       << errorcell(r.dry) << " cents, " << fixed(shareabove(r.dry, gross), 1) << " % off, over " << r.dry.size()
       << " windows.\n\n";
    // The nominal table gets the wrong-notes column; the relative table below does not.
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
    // Each vowel is listed with its first three formants, rounded to whole Hz.
    for (const vowel &v : vowels)
        md << v.name << " (" << fixed(v.formants[0], 0) << ", " << fixed(v.formants[1], 0) << ", "
           << fixed(v.formants[2], 0) << " Hz), ";
    md << "made here through formant resonators at " << fixed(notefreq(vowelnotes[0]), 0) << " to "
       << fixed(notefreq(vowelnotes[std::size(vowelnotes) - 1]), 0) << " Hz with a " << fixed(vibratocents, 0)
       << "-cent vibrato, and espeak-ng holding the same vowels on three steady pitches. The last two rows pool "
          "the intervals other than 0: the distance of the warp from 0 (formants kept) and from the interval "
          "(formants moved).\n\n";
    formanttable(md, r);
    md << "\nThe natural voice with its Formant set: the same warp, which should read the setting whatever the "
          "interval.\n\n";
    formantsettingtable(md, r);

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
    // The fixed separator has six right-aligned columns: estimates, gross errors, median cents and
    // three band columns. It therefore fits exactly three band names.
    md << " median cents |\n|---|---:|---:|---:|---:|---:|---:|\n";
    for (const detector &d : r.detectors) {
        // The estimate count is the number of readings across all notes, including readings with
        // no pitch.
        md << "| " << d.name << " | " << d.errors.size() << " | " << fixed(shareabove(d.errors, gross), 1) << " % |";
        for (const auto &band : d.bands)
            md << ' ' << fixed(shareabove(band, gross), 1) << " % |";
        md << ' ' << fixed(median(d.errors), 1) << " |\n";
    }
    return md.str();
}

}  // namespace field
