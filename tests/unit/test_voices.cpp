// SPDX-License-Identifier: AGPL-3.0-or-later
// The Exact and Natural voices beside the Classic one.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "enginerig.h"

namespace {

// The interval a fixed setting and a detune ask for, as the user reads them.
double intervalratio(int semitones, double detune) { return std::pow(2.0, (semitones + detune) / 12.0); }

}  // namespace

TEST(ExactVoice, LandsOnTheIntervalAtEveryRate)
{
    const struct {
        int semitones;
        double detune;
    } rows[] = {
        {-12, 0}, {-11, 0}, {-10, 0}, {-9, 0}, {-8, 0}, {-7, 0}, {-6, 0},   {-5, 0},     {-4, 0},
        {-3, 0},  {-2, 0},  {-1, 0},  {0, 0},  {1, 0},  {2, 0},  {3, 0},    {4, 0},      {5, 0},
        {6, 0},   {7, 0},   {8, 0},   {9, 0},  {10, 0}, {11, 0}, {12, 0},   {0, 0.37},   {7, -0.5},
        {-12, 1}, {12, -1}, {3, 0.05},
    };
    for (double rate : {44100.0, 48000.0, 96000.0}) {
        for (double input : {110.0, 220.0, 440.0}) {
            for (const auto &r : rows) {
                const std::string name = std::to_string(int(rate)) + "/" + std::to_string(int(input)) + "Hz/" +
                                         std::to_string(r.semitones) + "st" + std::to_string(r.detune);
                SCOPED_TRACE(name);
                rig e;
                e.fixed(r.semitones).withvoice(pfxvoice_exact);
                e.fx.detune = r.detune;
                e.start(rate);
                const wave out = e.run(harmonictone(input, rate, samples(0.9, rate)));
                const double expected = input * intervalratio(r.semitones, r.detune);
                const double error = cents(peakfrequency(out, samples(0.2, rate), samples(0.7, rate), rate), expected);
                EXPECT_NEAR(error, 0.0, 1.0);
            }
        }
    }
}

TEST(ExactVoice, KeepsPaceWithTheInputOverALongRun)
{
    // Two minutes in odd blocks: every block after the start gets its whole
    // voice (a shortage would show as a run of exact zeros), and the samples
    // in flight stay bounded, so the output neither runs ahead nor lags.
    for (int semitones : {-12, -5, 3, 7, 12}) {
        SCOPED_TRACE(semitones);
        rig e;
        e.fixed(semitones).withvoice(pfxvoice_exact).start();
        const wave in = harmonictone(196.0, cd, samples(1.0));
        wave out(in.size());
        int inflightmin = 1 << 30, inflightmax = 0;
        long zeros = 0;
        const int block = 317;
        for (long at = 0, second = 0; second < 120; ++second) {
            for (size_t i = 0; i < in.size(); i += block, at += block) {
                const int n = int(std::min<size_t>(block, in.size() - i));
                e.fx.push(in.data() + i, out.data() + i, n);
                if (at > samples(0.05))
                    for (int k = 0; k < n; ++k)
                        zeros += out[i + k] == 0.0;
                inflightmin = std::min(inflightmin, e.fx.infill + e.fx.outfill);
                inflightmax = std::max(inflightmax, e.fx.infill + e.fx.outfill);
            }
        }
        EXPECT_EQ(zeros, 0);
        EXPECT_LT(inflightmax - inflightmin, e.fx.insize);
        EXPECT_GE(e.fx.readpos, 0.0);
        EXPECT_LT(e.fx.readpos, e.fx.readstep);
    }
}
