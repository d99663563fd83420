// SPDX-License-Identifier: AGPL-3.0-or-later
// The chart of results.mvg: speed, latency and detection, the voice's pitch
// errors against the note and against the dry input, then the formant warp
// and what the voices add to white noise.
#include "report.h"

#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "chart.h"
#include "shifters.h"

namespace field {

// Builds one panel per measure and hands them to drawmvg in a fixed order: speed, latency and
// detection first, then six voice panels (median, 95th percentile and share off, against the note
// and then against the dry input), and last warp, noise peak and noise correlation.
std::string chart(const results &r)
{
    // intervalnames ends with "all", matching the pooled pass at i == nintervals in the voice
    // panels below.
    std::vector<std::string> names, intervalnames, detectornames;
    for (const contender &c : contenders())
        names.push_back(c.name);
    for (int s : intervals)
        intervalnames.push_back(signedinterval(s));
    intervalnames.push_back("all");
    for (const detector &d : r.detectors)
        detectornames.push_back(d.name);

    panel speed{"Speed, x real time (one channel)", names, {"pitched", "noise"}, {r.pitchedspeed, r.noisespeed}, true};
    // Both groups start empty and get one value per engine, so r.delay must follow the order of
    // contenders().
    panel latency{"Latency, ms", names, {"measured", "stated"}, {{}, {}}, false};
    for (const latencies &l : r.delay) {
        latency.values[0].push_back(median(l.measured));
        latency.values[1].push_back(median(l.stated));
    }
    panel detection{"Detection gross errors (> 50 cents), %", detectornames, {"all"}, {{}}, false};
    // Groups are "all" followed by the band names, so band b fills values[b + 1]; the resize gives
    // each group an empty vector to push into.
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
    // The dry noise's highest peak and correlation over every interval's band go into the titles
    // as the level a voice is judged against.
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
            // Warps are indexed by semitones minus formantlowest, while noise is indexed by
            // position in intervals, so each interval must lie within
            // formantlowest..formanthighest.
            warp.values.back().push_back(median(r.warps[e][size_t(intervals[i] - formantlowest)]));
            peak.values.back().push_back(r.noise[e][size_t(i)].peakdb);
            correlation.values.back().push_back(r.noise[e][size_t(i)].correlation);
        }
    }
    // The pointer to member selects which error list feeds the three panels; the loop runs twice,
    // once per reference.
    for (const auto &[part, against] : {std::pair{&pitcherrors::nominal, "note"}, {&pitcherrors::relative, "dry"}}) {
        const std::string suffix = std::string(" (against the ") + against + ")";
        panel middle{"Voice, median |cents|" + suffix, names, intervalnames, {}, true};
        panel tail{"Voice, 95th percentile |cents|" + suffix, names, intervalnames, {}, true};
        panel off{"Voice, % of windows > 50 cents off" + suffix, names, intervalnames, {}, false};
        // The extra pass at i == nintervals pools every interval: with four intervals, i = 0..3
        // read one interval each and i = 4 reads all four together.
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

}  // namespace field
