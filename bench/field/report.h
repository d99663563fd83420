// SPDX-License-Identifier: AGPL-3.0-or-later
// What the runs found, as results.md and as the chart in results.mvg.
#pragma once

#include <string>
#include <vector>

#include "runs.h"

namespace field {

// The processor and the load average, for the report's heading.
std::string machine();

// One engine's errors of one kind, over all intervals.
std::vector<double> pooled(const std::vector<pitcherrors> &perinterval, std::vector<double> pitcherrors::*part);

// The highest peak and correlation over the intervals.
periodicity worst(const std::vector<periodicity> &perinterval);

// The tables and the text that says how each was measured.
std::string markdown(const results &r, const std::vector<piece> &pieces, const std::vector<piece> &vowelpieces,
                     const std::string &load);

// A panel per measure, as ImageMagick's MVG.
std::string chart(const results &r);

}  // namespace field
