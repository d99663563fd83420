// SPDX-License-Identifier: AGPL-3.0-or-later
// The Range: the lengths that follow from the lowest note, and with them the
// delay, for voices and instruments that never go that low.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "enginerig.h"

namespace {

const char *rangename(int32_t range)
{
    return range == prange_full ? "full" : range == prange_mid ? "mid" : "high";
}

// An engine in a range, voice 1 on a fixed interval.
void ranged(rig &e, int32_t voice, int32_t range, int semitones)
{
    e.fixed(semitones).withvoice(voice);
    e.fx.range = range;
    e.start();
}

double ms(int samples, double rate = cd) { return 1000.0 * samples / rate; }

// The exact voice's detector in a range, fed a sawtooth-like tone (every
// partial at 1/k): its clear estimates after the first 0.1 s, of at least
// reach Hz, that lie more than limit cents off the note.
int wrongestimates(int32_t range, double note, double limit, double reach = 0.0)
{
    rig e;
    ranged(e, pfxvoice_exact, range, 7);
    const wave in = harmonictone(note, cd, samples(0.5), 0.5, 60);
    int wrong = 0;
    for (size_t i = 0; i + 64 <= in.size(); i += 64) {
        wave out(64);
        e.fx.push(in.data() + i, out.data(), 64);
        const double found = e.detector().freq;
        if (i > size_t(samples(0.1)) && e.detector().clear && found >= reach)
            wrong += std::fabs(cents(found, note)) > limit;
    }
    return wrong;
}

}  // namespace

TEST(Range, TheDelayFallsWithTheLowestNote)
{
    // At 44.1 kHz, in milliseconds: Full as it always was, Mid and High
    // within what singers asked for.
    const struct {
        int32_t voice, range;
        double least, most;
    } rows[] = {
        {pfxvoice_exact, prange_full, 15.4, 15.6},  {pfxvoice_natural, prange_full, 28.6, 28.8},
        {pfxvoice_exact, prange_mid, 10.0, 12.0},   {pfxvoice_natural, prange_mid, 18.0, 21.0},
        {pfxvoice_exact, prange_high, 8.0, 10.0},   {pfxvoice_natural, prange_high, 10.0, 13.0},
        {pfxvoice_classic, prange_high, 8.0, 10.0},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(std::string(kindname(r.voice)) + " " + rangename(r.range));
        const double delay = ms(ppitchfx::latency(r.voice, cd, r.range));
        EXPECT_GE(delay, r.least);
        EXPECT_LE(delay, r.most);
        // The engine in the range says the same.
        rig e;
        ranged(e, r.voice, r.range, 7);
        EXPECT_EQ(e.fx.latency(), ppitchfx::latency(r.voice, cd, r.range));
    }
    // Full keeps every length it had.
    const pengineconfig full = pengineconfig::at(cd), plain = pengineconfig::at(cd, prange_full);
    EXPECT_EQ(full.maxperiod, plain.maxperiod);
    EXPECT_EQ(full.detwin, plain.detwin);
    EXPECT_EQ(full.dethop, plain.dethop);
    EXPECT_EQ(full.natmaxperiod, plain.natmaxperiod);
}

TEST(Range, VoicesLandOnTheIntervalInsideTheirRange)
{
    // Notes from the range's lowest up, several intervals, each voice kind.
    const struct {
        int32_t range;
        double notes[3];
    } rows[] = {
        {prange_full, {56.0, 75.0, 90.0}},
        {prange_mid, {100.0, 220.0, 660.0}},
        {prange_high, {170.0, 330.0, 880.0}},
    };
    for (const auto &r : rows)
        for (int32_t voice : {pfxvoice_exact, pfxvoice_natural})
            for (double note : r.notes)
                for (int semitones : {-12, -5, 4, 7}) {
                    SCOPED_TRACE(std::string(kindname(voice)) + " " + rangename(r.range) + " " +
                                 std::to_string(int(note)) + " Hz " + std::to_string(semitones));
                    rig e;
                    ranged(e, voice, r.range, semitones);
                    const wave out = e.run(harmonictone(note, cd, samples(1.0), 0.5, 6));
                    const double expected = note * std::exp2(semitones / 12.0);
                    const int from = samples(0.3);
                    const double got = peakfrequency(out.data() + from, int(out.size()) - from, cd, 0.9 * expected,
                                                     1.1 * expected);
                    EXPECT_NEAR(cents(got, expected), 0.0, 2.0);
                }
}

TEST(Range, ANoteAfterSilenceComesWithinTheDelay)
{
    // A sung-like tone (harmonics, a 5 ms rise) at 330 Hz, +7: the voice
    // reaches a tenth of its peak no later than its delay and 3 ms after the
    // input does.
    // And the same tone starting at once.
    for (double rise : {0.005, 0.0}) {
        wave tone = harmonictone(330.0, cd, samples(0.5), 0.4, 4);
        for (int i = 0; i < samples(rise); ++i)
            tone[size_t(i)] *= double(i) / samples(rise);
        const wave in = join(onsetaftersilence(samples(0.3), tone), silence(samples(0.1)));
        for (int32_t range : {prange_full, prange_mid, prange_high})
            for (int32_t voice : {pfxvoice_exact, pfxvoice_natural}) {
                SCOPED_TRACE(std::string(kindname(voice)) + " " + rangename(range) + " rise " + std::to_string(rise));
                rig e;
                ranged(e, voice, range, 7);
                const wave out = e.run(in, 512);
                const double late = ms(onset(out) - onset(in) - e.fx.latency());
                EXPECT_LE(late, 3.0);
            }
    }
}

TEST(Range, TheDetectorFindsThePeriodFromTheLowestNoteUp)
{
    // Sawtooth-like tones from the range's lowest note up a fifth in quarter
    // tones: a compared stretch shorter than the period finds such a wave a
    // few percent off it now and then.
    for (int32_t range : {prange_mid, prange_high}) {
        const double lowest = range == prange_mid ? 98.0 : 165.0;
        for (double quarters = 0; quarters <= 14; ++quarters) {
            const double note = lowest * std::exp2(quarters / 24.0);
            SCOPED_TRACE(std::string(rangename(range)) + " " + std::to_string(note) + " Hz");
            EXPECT_EQ(wrongestimates(range, note, 20.0), 0);
        }
    }
}

TEST(Range, NotesBelowTheRangeTakeNoWrongPitch)
{
    // Sawtooth-like tones a third to a fourth below the range: the grain
    // voices' detector may find no period there, but never a wrong one the
    // voices could act on. A window short of its lags compared stale input
    // at the longest ones and found periods there.
    const struct {
        int32_t range;
        double notes[3];
    } rows[] = {
        {prange_mid, {76.0, 80.0, 84.0}},
        {prange_high, {131.0, 137.0, 143.0}},
    };
    for (const auto &r : rows)
        for (double note : r.notes) {
            SCOPED_TRACE(std::string(rangename(r.range)) + " " + std::to_string(int(note)) + " Hz");
            const double reach = cd / pengineconfig::at(cd, r.range).maxperiod;
            EXPECT_EQ(wrongestimates(r.range, note, 50.0, reach), 0);
        }
}

TEST(Range, FarBelowTheRangeTheLastLagStandsUnrefined)
{
    // Low sines leave the smallest value at the detector's last lag, which
    // has no value past it to refine with: its period is the lag itself.
    for (int32_t range : {prange_mid, prange_high})
        for (int32_t voice : {pfxvoice_exact, pfxvoice_natural})
            for (double note : {30.0, 40.0, 60.0}) {
                SCOPED_TRACE(std::string(rangename(range)) + " " + kindname(voice) + " " + std::to_string(int(note)));
                rig e;
                ranged(e, voice, range, 7);
                const int last = pengineconfig::at(cd, range).lagcount - 1;
                const wave in = tone(note, cd, samples(0.5));
                int seen = 0;
                for (size_t i = 0; i + 64 <= in.size(); i += 64) {
                    wave out(64);
                    e.fx.push(in.data() + i, out.data(), 64);
                    if (e.detector().candidate == last) {
                        ++seen;
                        EXPECT_EQ(e.detector().freq, cd / last);
                    }
                }
                RecordProperty("lastlag", seen);
            }
}

TEST(Range, BelowTheRangeTheVoicesFadeOutAndComeBack)
{
    // A note inside the range, one below it, and the first again: the
    // voices fall silent (no inharmonic voice) without a click, and sing
    // again once the note is back. Sines and sawtooth-like tones alike.
    const struct {
        int32_t range;
        double inside, below;
    } rows[] = {
        {prange_high, 220.0, 110.0},
        {prange_mid, 147.0, 60.0},
    };
    for (const auto &r : rows)
        for (int32_t voice : {pfxvoice_classic, pfxvoice_exact, pfxvoice_natural})
            for (int partials : {1, 40}) {
                SCOPED_TRACE(std::string(rangename(r.range)) + " " + kindname(voice) + " " + std::to_string(partials));
                // One phase throughout: the input itself never steps.
                const int n = samples(0.6);
                wave in(size_t(3 * n));
                double phase = 0.0;
                for (size_t i = 0; i < in.size(); ++i) {
                    phase += 2.0 * pi * (i / size_t(n) == 1 ? r.below : r.inside) / cd;
                    double v = 0.0;
                    for (int k = 1; k <= partials && k * r.inside < 0.45 * cd; ++k)
                        v += std::sin(k * phase) / k;
                    in[i] = 0.3 * v;
                }
                rig e;
                ranged(e, voice, r.range, 7);
                const wave out = e.run(in, 256);
                const int settle = samples(0.15);
                const double before = rms(out.data() + settle, n - settle);
                EXPECT_GT(before, 0.05);
                EXPECT_LT(rms(out.data() + n + settle, n - settle), 0.01 * before);
                EXPECT_GT(rms(out.data() + 2 * n + settle, n - settle), 0.5 * before);
                // The fades: no step larger than the voice's own.
                double steepest = 0.0, own = 0.0;
                for (int i = 1; i < int(out.size()); ++i) {
                    double &worst = i > n - samples(0.05) && i < 2 * n + settle ? steepest : own;
                    worst = std::max(worst, std::fabs(out[size_t(i)] - out[size_t(i - 1)]));
                }
                EXPECT_LE(steepest, 1.5 * own);
            }
}

TEST(Range, AFarFallingRatioNeverReachesBeforeTheFifo)
{
    // As Held in High: the sung note leaps from C4 to D5 over a held C4, so
    // the ratio falls from unison to 14 semitones down at one estimate,
    // whose hop is longer than the FIFO the unison grain waited for.
    const int n = samples(0.05);
    wave in;
    for (int i = 0; i < 20; ++i)
        in = join(in, tone(i % 2 == 0 ? 261.63 : 587.33, cd, n, 0.4));
    for (int32_t voice : {pfxvoice_classic, pfxvoice_exact}) {
        SCOPED_TRACE(kindname(voice));
        rig e;
        e.keyboard(pfxmode_asheld, 0, 0.0).withvoice(voice);
        e.fx.rule().held = 60.0;
        e.fx.range = prange_high;
        e.start();
        for (size_t i = 0; i + 64 <= in.size(); i += 64) {
            wave out(64);
            e.fx.push(in.data() + i, out.data(), 64);
            ASSERT_GE(e.grain().infill, 0) << i;
        }
    }
}
