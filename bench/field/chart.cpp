// SPDX-License-Identifier: AGPL-3.0-or-later
#include "chart.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>

namespace field {

namespace {

// Eight series colours; series s takes entry s modulo eight, so a ninth series repeats the first
// colour.
constexpr const char *palette[] = {"#1f5fb4", "#5e9be0", "#a9cdf5", "#e8801a",
                                   "#2c9c3c", "#c62828", "#8e5cbd", "#6d6d6d"};
constexpr const char *font = "DejaVu Sans";

// Where values go on the vertical axis, and the ticks worth labelling.
struct scale {
    double lo = 0.0, hi = 1.0;
    bool logscale = false;
    std::vector<double> ticks;
    int decimals = 0;  // of the linear scale's tick labels

    std::string ticklabel(double t) const
    {
        // Log-scale ticks are powers of ten, so their decimals follow from the tick itself: 0.01
        // gives 2 and 100 gives max(0, -2) = 0. Linear ticks all share one count.
        return fixed(t, logscale ? std::max(0, int(std::lround(-std::log10(t)))) : decimals);
    }

    double at(double v) const  // 0 at lo, 1 at hi
    {
        // The fraction is taken in log10 on a log scale. Clamping pins values outside [lo, hi],
        // infinities included, to the axis ends.
        const double t = logscale ? (std::log10(v) - std::log10(lo)) / (std::log10(hi) - std::log10(lo))
                                  : (v - lo) / (hi - lo);
        return std::clamp(t, 0.0, 1.0);
    }
};

scale makescale(const panel &p)
{
    // Positive finite values set the range of a log axis. Non-positive finite ones only pull
    // lowest down, and lowest starts at 0, so a linear axis always includes 0. NaN and infinities
    // are ignored.
    double smallest = INFINITY, largest = 0.0, lowest = 0.0;
    for (const auto &group : p.values)
        for (double v : group)
            if (std::isfinite(v) && v > 0.0) {
                smallest = std::min(smallest, v);
                largest = std::max(largest, v);
            } else if (std::isfinite(v)) {
                lowest = std::min(lowest, v);
            }
    // With nothing but zeros (or no finite values) the range falls back to 1, which keeps log10
    // away from 0.
    if (largest == 0.0 && lowest == 0.0)
        largest = smallest = 1.0;
    scale s;
    s.logscale = p.logscale;
    if (p.logscale) {
        // The log axis runs from the power of ten at or below the smallest value to the one at or
        // above 1.3 times the largest: 0.3 and 80 give 0.1 to 1000, since 104 rounds up to 1000.
        s.lo = std::pow(10.0, std::floor(std::log10(smallest)));
        s.hi = std::pow(10.0, std::ceil(std::log10(largest * 1.3)));
        // The 1.001 slack keeps hi as a tick despite rounding in the repeated multiplication.
        for (double t = s.lo; t <= s.hi * 1.001; t *= 10.0)
            s.ticks.push_back(t);
        return s;
    }
    // Linear through 0 in steps of 1, 2 or 5 times a power of ten.
    const double raw = (largest - lowest) * 1.15 / 5.0;
    // The step is raw rounded up to 1, 2, 5 or 10 times its power of ten. For largest 37 and
    // lowest 0: raw = 8.51, magnitude 1, step 10, hi = 10·ceil(42.55/10) = 50.
    const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    const double step = raw <= magnitude ? magnitude : raw <= 2 * magnitude ? 2 * magnitude
                                                     : raw <= 5 * magnitude ? 5 * magnitude
                                                                            : 10 * magnitude;
    s.hi = step * std::ceil(largest * 1.15 / step);
    s.lo = -step * std::ceil(-lowest * 1.15 / step);
    for (double t = s.lo; t <= s.hi + step * 0.001; t += step)
        s.ticks.push_back(std::fabs(t) < step * 1e-6 ? 0.0 : t);
    // Decimals come from the step: 0.2 gives ceil(0.699) = 1 and 10 gives max(0, -1) = 0. The 1e-9
    // keeps a step of 0.1 at 1 decimal rather than 2.
    s.decimals = std::max(0, int(std::ceil(-std::log10(step) - 1e-9)));
    return s;
}

// A bar's value with three significant digits or so.
std::string label(double v)
{
    const double a = std::fabs(v);
    // 123.4 gives "123", 12.34 gives "12.3" and 0.1234 gives "0.123".
    return fixed(v, a >= 100 ? 0 : a >= 10 ? 1 : a >= 1 ? 2 : 3);
}

// Collects MVG primitives as text, one per line, in drawing order, so each primitive paints over
// those before it.
class canvas {
public:
    void rect(double x0, double y0, double x1, double y1, const char *colour)
    {
        out << "fill \"" << colour << "\" stroke none rectangle " << x0 << ' ' << y0 << ' ' << x1 << ' ' << y1
            << '\n';
    }
    void line(double x0, double y0, double x1, double y1, const char *colour)
    {
        out << "fill none stroke \"" << colour << "\" stroke-width 1 line " << x0 << ' ' << y0 << ' ' << x1 << ' '
            << y1 << '\n';
    }
    // anchor: start, middle or end
    void text(double x, double y, const std::string &s, int size, const char *anchor = "start")
    {
        out << "fill black stroke none font-family \"" << font << "\" font-size " << size << " text-anchor "
            << anchor << " text " << x << ' ' << y << " \"" << s << "\"\n";
    }
    std::ostringstream out;
};

void drawpanel(canvas &c, const panel &p, double ox, double oy, double w, double h)
{
    // The margins hold the tick labels (62 px on the left), 16 px on the right and the group
    // labels (34 px at the bottom).
    const double left = ox + 62, right = ox + w - 16, bottom = oy + h - 34;
    c.text(ox + w / 2, oy + 22, p.title, 15, "middle");

    // The legend, in as many lines as it needs; the plot starts below it.
    double x = left, ly = oy + 34;
    for (size_t s = 0; s < p.series.size(); ++s) {
        // A legend entry's estimated width: 22 px for the swatch and gap, plus 6.5 px per
        // character of the name.
        const double entry = 22 + 6.5 * p.series[s].size();
        // An entry wraps only if it would pass the right edge and is not first on its line, so an
        // over-long name still gets a line of its own.
        if (x > left && x + entry > right) {
            x = left;
            ly += 15;
        }
        c.rect(x, ly, x + 11, ly + 11, palette[s % std::size(palette)]);
        c.text(x + 15, ly + 10, p.series[s], 11);
        x += entry;
    }
    // The plot starts 28 px below the last legend line, and never higher than 62 px into the
    // panel.
    const double top = std::max(oy + 62, ly + 28);

    const scale sc = makescale(p);
    const auto y = [&](double v) { return bottom - sc.at(v) * (bottom - top); };
    for (double t : sc.ticks) {
        c.line(left, y(t), right, y(t), "#dddddd");
        c.text(left - 6, y(t) + 4, sc.ticklabel(t), 10, "end");
    }
    // Bars stand on 0, or on the bottom of a logarithmic scale.
    const double base = sc.logscale ? bottom : y(0.0);
    c.line(left, base, right, base, "#444444");
    c.line(left, top, left, bottom, "#444444");

    // Groups share the width equally. Bars fill 82% of each slot and leave 9% on either side.
    const double groupw = (right - left) / double(p.groups.size());
    const double barw = groupw * 0.82 / double(std::max<size_t>(1, p.series.size()));
    for (size_t g = 0; g < p.groups.size(); ++g) {
        const double gx = left + g * groupw + groupw * 0.09;
        c.text(left + (g + 0.5) * groupw, bottom + 17, p.groups[g], 11, "middle");
        for (size_t s = 0; s < p.values[g].size(); ++s) {
            const double v = p.values[g][s];
            if (std::isnan(v))
                continue;
            // An infinite value draws a full-height bar toward the axis end in its direction.
            const double x0 = gx + s * barw, end = std::isfinite(v) ? y(v) : y(v > 0 ? sc.hi : sc.lo);
            // min and max order the corners, so bars below zero hang down from base. The 1 px
            // insets leave gaps between neighbouring bars.
            c.rect(x0 + 1, std::min(end, base), x0 + barw - 1, std::max(end, base), palette[s % std::size(palette)]);
            // A label goes above a bar rising from base and below a bar hanging from it.
            if (barw >= 22)
                c.text(x0 + barw / 2, end < base ? end - 3 : end + 11, label(v), 9, "middle");
        }
    }
}

}  // namespace

std::string fixed(double v, int decimals)
{
    if (std::isnan(v))
        return "-";
    if (std::isinf(v))
        return "inf";
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, v);
    return text;
}

std::string drawmvg(const std::vector<panel> &panels, int columns, int width, int height)
{
    // Rows are rounded up: 5 panels in 2 columns take 3 rows.
    const int rows = int((panels.size() + columns - 1) / columns);
    canvas c;
    c.out << "viewbox 0 0 " << columns * width << ' ' << rows * height << '\n';
    c.rect(0, 0, columns * width, rows * height, "white");
    // Panel i goes to column i % columns and row i / columns.
    for (size_t i = 0; i < panels.size(); ++i)
        drawpanel(c, panels[i], double(i % columns) * width, double(i / columns) * height, width, height);
    return c.out.str();
}

}  // namespace field
