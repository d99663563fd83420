// SPDX-License-Identifier: AGPL-3.0-or-later
#include "measure.h"

#include <aubio/aubio.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <memory>
#include <numeric>
#include <stdexcept>

#include "testsignals.h"

namespace field {

// MIDI 69 is 440 Hz and each step is a semitone: 57 gives 220 Hz.
double notefreq(int midi) { return 440.0 * std::pow(2.0, (midi - 69) / 12.0); }

double centsoff(double freq, double ref)
{
    // A frequency ≤ 0 counts as infinitely far off, so it ranks worst in percentile and counts as
    // above any limit in shareabove.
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
        // The first win-1 outputs are divided by win too, so the envelope ramps up from the start.
        // max(sum, 0) absorbs small negatives left by the running subtraction.
        env[i] = std::sqrt(std::max(sum, 0.0) / win);
    }
    return env;
}

long halfrise(const audio &x, long from, long steadyfrom, long steadyto)
{
    // The window is 5 ms, which is 220 samples.
    const std::vector<double> env = envelope(x, int(0.005 * rate));
    std::vector<double> steady(env.begin() + steadyfrom, env.begin() + steadyto);
    const double half = 0.5 * percentile(steady, 50.0);
    // A silent steady stretch makes half zero, so the search returns -1 rather than the first
    // sample.
    for (long i = from; i < long(env.size()); ++i)
        if (env[i] >= half && half > 0.0)
            return i;
    return -1;
}

std::vector<reading> aubiopitch(const char *method, const audio &x, long from, long to, int win, int hop,
                                long settle)
{
    // The deleters free the aubio objects on every return and every throw.
    const std::unique_ptr<aubio_pitch_t, void (*)(aubio_pitch_t *)> pitch(
        new_aubio_pitch(method, uint_t(win), uint_t(hop), uint_t(rate)), del_aubio_pitch);
    const std::unique_ptr<fvec_t, void (*)(fvec_t *)> in(new_fvec(uint_t(hop)), del_fvec);
    const std::unique_ptr<fvec_t, void (*)(fvec_t *)> out(new_fvec(1), del_fvec);
    if (!pitch || !in || !out)
        throw std::runtime_error(std::string("aubio refuses pitch method ") + method);
    aubio_pitch_set_unit(pitch.get(), "Hz");

    std::vector<reading> readings;
    // Only whole hops are fed in; a trailing part hop is dropped.
    to = std::min<long>(to, long(x.size()));
    for (long at = from; at + hop <= to; at += hop) {
        std::copy(x.begin() + at, x.begin() + at + hop, in->data);
        aubio_pitch_do(pitch.get(), in.get(), out.get());
        // With hop 512 and settle 2048, the first reading is kept after the fourth hop.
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
    // rank = ceil(p/100·n), clamped to 1..n: p = 0 gives the smallest, and p = 50 of 4 values
    // gives the second smallest.
    const size_t rank = size_t(std::ceil(p / 100.0 * values.size()));
    const size_t k = std::clamp<size_t>(rank, 1, values.size()) - 1;
    std::nth_element(values.begin(), values.begin() + k, values.end());
    return values[k];
}

double shareabove(const std::vector<double> &values, double limit)
{
    if (values.empty())
        return std::numeric_limits<double>::quiet_NaN();
    // The test is strict. NaN never counts as above but still counts in the denominator.
    const auto above = std::count_if(values.begin(), values.end(), [&](double v) { return v > limit; });
    return 100.0 * double(above) / double(values.size());
}

std::vector<double> averagespectrum(const audio &x, long from, long to, int size)
{
    from = std::max(from, 0L);
    to = std::min<long>(to, long(x.size()));
    std::vector<double> window(static_cast<size_t>(size)), power;
    // The Hann window is sampled at sample centres, so neither end is exactly zero.
    for (int i = 0; i < size; ++i)
        window[size_t(i)] = 0.5 - 0.5 * std::cos(2.0 * testsignals::pi * (i + 0.5) / size);
    std::vector<std::complex<double>> bins(static_cast<size_t>(size));
    int frames = 0;
    // Frames overlap by half. With size 4096 and 10000 samples, frames start at 0, 2048 and 4096;
    // a frame at 6144 would need 10240 samples.
    for (long at = from; at + size <= to; at += size / 2, ++frames) {
        for (int i = 0; i < size; ++i)
            bins[size_t(i)] = double(x[size_t(at + i)]) * window[size_t(i)];
        testsignals::fft(bins);
        // power is sized only once a frame exists, so no frame leaves it empty and the division
        // below does nothing.
        power.resize(size_t(size / 2 + 1), 0.0);
        for (size_t b = 0; b < power.size(); ++b)
            power[b] += std::norm(bins[b]);
    }
    for (double &p : power)
        p /= frames;
    return power;
}

namespace {

// The formant comparison: its band, and how far and how finely it warps.
constexpr double bandlo = 200.0, bandhi = 5000.0;
// There are 1200 grid steps an octave, one per cent. maxshift is 1400 steps (14 semitones), and
// bandstride is 25 steps (a quarter semitone).
constexpr int stepsperoctave = 1200;              // 0.01 semitone
constexpr int maxshift = 14 * stepsperoctave / 12;
constexpr int bandstride = stepsperoctave / 48;  // the band compared every quarter semitone
// The grid starts maxshift below 200 Hz, so the largest downward shift stays inside it.
constexpr int bandfirst = maxshift;              // grid index of bandlo
constexpr double comparedb = 60.0;
// 200 Hz to 5 kHz is log2(25) ≈ 4.644 octaves, or 5573 steps, giving bandlast 6973 and gridsize
// 8374.
const int bandlast = bandfirst + int(std::lround(stepsperoctave * std::log2(bandhi / bandlo)));
const int gridsize = bandlast + maxshift + 1;

double todb(double power) { return 10.0 * std::log10(power); }

// Linear interpolation of v at fractional index at, held flat past either end.
double interpolate(const std::vector<double> &v, double at)
{
    if (at <= 0.0)
        return v.front();
    const size_t k = size_t(at);
    if (k + 1 >= v.size())
        return v.back();
    const double t = at - double(k);
    return v[k] + t * (v[k + 1] - v[k]);
}

// The frequency of a point of the envelope grid.
double envelopefreq(int index) { return bandlo * std::exp2(double(index - bandfirst) / stepsperoctave); }

}  // namespace

std::vector<double> harmonicenvelope(const std::vector<double> &power, double f0, double smooth)
{
    const size_t nbins = power.size();
    // The !(f0 > 0.0) form also rejects a NaN f0.
    if (nbins < 2 || !(f0 > 0.0) || *std::max_element(power.begin(), power.end()) <= 0.0)
        return {};
    // 2049 bins span 0 to 22050 Hz, about 10.77 Hz each.
    const double binhz = rate / (2.0 * double(nbins - 1));

    // Each partial's power and its centre on the bin grid, in order. The
    // whole band rather than its strongest bin: vibrato spreads a partial
    // over more bins the higher it lies, but leaves its power as it was.
    std::vector<double> peakat, peakdb;
    for (int k = 1; (k - 0.5) * f0 < rate / 2; ++k) {
        // For f0 220 Hz, partial 2's band 330 to 550 Hz covers bins 31 to 51.
        const size_t lo = size_t(std::ceil((k - 0.5) * f0 / binhz));
        const size_t hi = std::min(nbins, size_t(std::ceil((k + 0.5) * f0 / binhz)));
        double sum = 0.0, moment = 0.0;
        for (size_t b = lo; b < hi; ++b) {
            sum += power[b];
            moment += power[b] * double(b);
        }
        // Bands with no power are skipped, so todb never sees 0.
        if (sum > 0.0) {
            peakat.push_back(moment / sum);
            peakdb.push_back(todb(sum));
        }
    }
    if (peakat.empty())
        return {};

    // Joined on the bin grid, flat before the first peak and after the last.
    std::vector<double> joined(nbins);
    size_t k = 0;
    for (size_t b = 0; b < nbins; ++b) {
        // k advances to the last peak at or before bin b. Between peaks the dB values are joined
        // by straight lines.
        while (k + 1 < peakat.size() && peakat[k + 1] <= double(b))
            ++k;
        if (double(b) <= peakat.front())
            joined[b] = peakdb.front();
        else if (k + 1 == peakat.size())
            joined[b] = peakdb.back();
        else
            joined[b] = peakdb[k] + (double(b) - peakat[k]) / (peakat[k + 1] - peakat[k]) * (peakdb[k + 1] - peakdb[k]);
    }

    // Averaged over smooth Hz by running sums.
    std::vector<double> sums(nbins + 1, 0.0);
    // sums[i] holds the first i joined values, so each window average takes one subtraction. Near
    // the ends the window is clipped and its divisor shrinks with it.
    std::partial_sum(joined.begin(), joined.end(), sums.begin() + 1);
    const long half = std::lround(0.5 * smooth / binhz);
    std::vector<double> smoothed(nbins);
    for (size_t b = 0; b < nbins; ++b) {
        const long lo = std::max(0L, long(b) - half), hi = std::min(long(nbins) - 1, long(b) + half);
        smoothed[b] = (sums[size_t(hi + 1)] - sums[size_t(lo)]) / double(hi - lo + 1);
    }

    std::vector<double> envelope(static_cast<size_t>(gridsize));
    // The smoothed envelope is resampled from the linear bin grid onto the log-frequency grid.
    for (int j = 0; j < gridsize; ++j)
        envelope[size_t(j)] = interpolate(smoothed, envelopefreq(j) / binhz);
    return envelope;
}

double formantwarp(const std::vector<double> &from, const std::vector<double> &to, double lowest)
{
    // Empty envelopes (silence) give NaN, as does a lowest at or above 5 kHz or NaN.
    if (from.size() != size_t(gridsize) || to.size() != size_t(gridsize) || !(lowest < bandhi))
        return std::numeric_limits<double>::quiet_NaN();
    // Every quarter semitone of from's band where from is within comparedb of
    // its strongest point: further down the other sound holds its engine's
    // noise as often as its envelope.
    const int first = bandfirst + int(std::ceil(stepsperoctave * std::log2(std::max(lowest, bandlo) / bandlo)));
    double top = -INFINITY;
    for (int j = first; j <= bandlast; j += bandstride)
        top = std::max(top, from[size_t(j)]);
    std::vector<int> points;
    for (int j = first; j <= bandlast; j += bandstride)
        if (from[size_t(j)] >= top - comparedb)
            points.push_back(j);

    double bestcost = INFINITY;
    int best = 0;
    // Shifts 0, 1, -1, 2, -2, ...: only a strictly better fit moves further out.
    for (int m = 0; m <= 2 * maxshift; ++m) {
        const int shift = m % 2 ? (m + 1) / 2 : -m / 2;
        double sum = 0.0, squares = 0.0;
        for (int j : points) {
            // j lies in [bandfirst, bandlast] and |shift| ≤ maxshift, so j + shift stays on the
            // grid.
            const double d = to[size_t(j + shift)] - from[size_t(j)];
            sum += d;
            squares += d * d;
        }
        // The cost is the variance of the dB differences, so a constant level difference between
        // the sounds costs nothing.
        const double n = double(points.size()), cost = squares / n - (sum / n) * (sum / n);
        if (cost < bestcost) {
            bestcost = cost;
            best = shift;
        }
    }
    // Steps become semitones: 150 steps is 1.5.
    return double(best) * 12.0 / stepsperoctave;
}

double vowelwarp(const std::vector<double> &frompower, double fromf0, const std::vector<double> &topower,
                 double tof0)
{
    const double wider = std::max(fromf0, tof0);
    return formantwarp(harmonicenvelope(frompower, fromf0, 0.5 * wider), harmonicenvelope(topower, tof0, 0.5 * wider),
                       wider);
}

double narrowpeak(const std::vector<double> &power, int halfwidth, size_t lo, size_t hi)
{
    // rise stays -inf when no bin in range has both positive power and a positive median.
    double rise = -INFINITY;
    std::vector<double> around;
    for (size_t b = lo; b < std::min(hi, power.size()); ++b) {
        const size_t first = b > size_t(halfwidth) ? b - size_t(halfwidth) : 0;
        const size_t last = std::min(power.size(), b + size_t(halfwidth) + 1);
        around.assign(power.begin() + long(first), power.begin() + long(last));
        // nth_element works on a copy of the window. For an even count it picks the upper median.
        std::nth_element(around.begin(), around.begin() + long(around.size() / 2), around.end());
        const double median = around[around.size() / 2];
        if (median > 0.0 && power[b] > 0.0)
            rise = std::max(rise, todb(power[b] / median));
    }
    return rise;
}

double correlationpeak(const audio &x, long from, long to, int minlag, int maxlag)
{
    from = std::max(from, 0L);
    to = std::min<long>(to, long(x.size()));
    size_t size = 1;
    // The size is the smallest power of two at least twice the length: 3000 samples give 8192. An
    // empty range leaves it at 1.
    while (size < 2 * size_t(std::max(0L, to - from)))
        size <<= 1;
    // Zero-padded to twice the length, so that no lag wraps round.
    std::vector<std::complex<double>> bins(size);
    for (long i = from; i < to; ++i)
        bins[size_t(i - from)] = x[size_t(i)];
    testsignals::fft(bins);
    for (std::complex<double> &b : bins)
        b = std::norm(b);
    // The power spectrum is real and even: its forward transform is the
    // autocorrelation, times size.
    testsignals::fft(bins);
    // Lag 0 is the energy times size, so each ratio cancels size.
    const double energy = bins[0].real();
    if (!(energy > 0.0))
        return std::numeric_limits<double>::quiet_NaN();
    double peak = 0.0;
    // Lags stop below size/2, beyond which the circular result wraps round.
    for (int lag = minlag; lag <= maxlag && size_t(lag) < size / 2; ++lag)
        peak = std::max(peak, std::fabs(bins[size_t(lag)].real()) / energy);
    return peak;
}

}  // namespace field
