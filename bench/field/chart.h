// SPDX-License-Identifier: AGPL-3.0-or-later
// Grouped bar charts written as ImageMagick vector graphics (MVG), which
// `convert mvg:FILE FILE.png` turns into a picture.
#pragma once

#include <string>
#include <vector>

namespace field {

struct panel {
    std::string title;                        // with the unit
    std::vector<std::string> series;          // one colour each, named in the legend
    std::vector<std::string> groups;          // labels under the groups of bars
    std::vector<std::vector<double>> values;  // [group][series]; NaN draws no bar
    bool logscale = false;
};

// The panels row by row, `columns` to a row, each width x height pixels.
std::string drawmvg(const std::vector<panel> &panels, int columns, int width, int height);

// v with the given decimals; "inf" when infinite, "-" when not a number.
std::string fixed(double v, int decimals);

}  // namespace field
