// SPDX-License-Identifier: AGPL-3.0-or-later
#include "measure.h"

#include <aubio/aubio.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <stdexcept>

namespace field {

double notefreq(int midi) { return 440.0 * std::pow(2.0, (midi - 69) / 12.0); }

double centsoff(double freq, double ref)
{
    return freq > 0.0 ? 1200.0 * std::log2(freq / ref) : std::numeric_limits<double>::infinity();
}

std::vector<double> envelope(const audio &x, int win)
{
    std::vector<double> env(x.size());
    double sum = 0.0;
    for (size_t i = 0; i < x.size(); ++i) {
        sum += double(x[i]) * x[i];
        if (i >= size_t(win))
            sum -= double(x[i - win]) * x[i - win];
        env[i] = std::sqrt(std::max(sum, 0.0) / win);
    }
    return env;
}

long halfrise(const audio &x, long from, long steadyfrom, long steadyto)
{
    const std::vector<double> env = envelope(x, int(0.005 * rate));
    std::vector<double> steady(env.begin() + steadyfrom, env.begin() + steadyto);
    const double half = 0.5 * percentile(steady, 50.0);
    for (long i = from; i < long(env.size()); ++i)
        if (env[i] >= half && half > 0.0)
            return i;
    return -1;
}

std::vector<reading> aubiopitch(const char *method, const audio &x, long from, long to, int win, int hop,
                                long settle)
{
    const std::unique_ptr<aubio_pitch_t, void (*)(aubio_pitch_t *)> pitch(
        new_aubio_pitch(method, uint_t(win), uint_t(hop), uint_t(rate)), del_aubio_pitch);
    const std::unique_ptr<fvec_t, void (*)(fvec_t *)> in(new_fvec(uint_t(hop)), del_fvec);
    const std::unique_ptr<fvec_t, void (*)(fvec_t *)> out(new_fvec(1), del_fvec);
    if (!pitch || !in || !out)
        throw std::runtime_error(std::string("aubio refuses pitch method ") + method);
    aubio_pitch_set_unit(pitch.get(), "Hz");

    std::vector<reading> readings;
    to = std::min<long>(to, long(x.size()));
    for (long at = from; at + hop <= to; at += hop) {
        std::copy(x.begin() + at, x.begin() + at + hop, in->data);
        aubio_pitch_do(pitch.get(), in.get(), out.get());
        if (at + hop - from >= settle)
            readings.push_back({at + hop, out->data[0]});
    }
    return readings;
}

double percentile(std::vector<double> values, double p)
{
    values.erase(std::remove_if(values.begin(), values.end(), [](double v) { return std::isnan(v); }), values.end());
    if (values.empty())
        return std::numeric_limits<double>::quiet_NaN();
    const size_t rank = size_t(std::ceil(p / 100.0 * values.size()));
    const size_t k = std::clamp<size_t>(rank, 1, values.size()) - 1;
    std::nth_element(values.begin(), values.begin() + k, values.end());
    return values[k];
}

double shareabove(const std::vector<double> &values, double limit)
{
    if (values.empty())
        return std::numeric_limits<double>::quiet_NaN();
    const auto above = std::count_if(values.begin(), values.end(), [&](double v) { return v > limit; });
    return 100.0 * double(above) / double(values.size());
}

}  // namespace field
