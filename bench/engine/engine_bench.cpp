// SPDX-License-Identifier: AGPL-3.0-or-later
// Throughput of ppitchfx::push at 44.1 kHz in blocks of 256 samples. xRT is
// how many channels of real time one core keeps up with. The plain_ cases run
// the reference searches, for comparison.
#include <benchmark/benchmark.h>


#include "engine/channel.h"
#include "testsignals.h"

namespace {

// The benchmarks run at this sample rate, and the xRT counter divides by it.
constexpr double rate = 44100.0;
constexpr int block = 256;

enum class input { tone, noise };
enum class searches { fast, plain };

// mode takes a pfxmode_ value and semitones the shift. The last two arguments default to the fast
// searches and the classic voice, so most cases pass only four.
void push(benchmark::State &state, int mode, int semitones, input kind, searches way = searches::fast,
          int32_t voice = pfxvoice_classic)
{
    // Ten seconds, looped, so that every grain sees fresh material.
    const int n = 10 * int(rate) / block * block;
    // n is 441000 / 256 * 256 = 440832 under integer division. That is a whole number of blocks,
    // so a block never reads past the end of the input.
    const testsignals::signal in =
        kind == input::tone ? testsignals::harmonictone(220.0, rate, n) : testsignals::noise(n);
    testsignals::signal out(block);

    pchannelsettings settings;
    // Only voice 0's rule is set; every other voice keeps its default settings.
    pharmony &rule = settings.voices[0].rule;
    rule.mode = mode;
    rule.semitones = semitones;
    rule.harmonyrow = 1;
    rule.keyshift = 12;
    settings.voice = voice;
    ppitchfx fx;
    // This is the only difference between a case and its plain_ counterpart.
    fx.detector.plainloops = way == searches::plain;
    fx.init(rate);
    // A full restart makes the engine take every setting before timing begins.
    fx.apply(settings, pchange::restart);

    int at = 0;
    for (auto _ : state) {
        fx.push(in.data() + at, out.data(), block);
        // Marking the output as used stops the compiler from discarding the push.
        benchmark::DoNotOptimize(out.data());
        // Wraps to exactly 0 after the last block, looping the ten seconds.
        at = (at + block) % n;
    }
    const double samples = double(state.iterations()) * block;
    state.SetItemsProcessed(int64_t(samples));
    // kIsRate divides by elapsed time. For example, 441000 samples (10 s of audio) processed in
    // 0.5 s gives 20 xRT.
    state.counters["xRT"] = benchmark::Counter(samples / rate, benchmark::Counter::kIsRate);
}

}  // namespace

// Each case name is the extra argument to push, and the remaining arguments follow it.
BENCHMARK_CAPTURE(push, fixed0_tone, pfxmode_fixed, 0, input::tone);
BENCHMARK_CAPTURE(push, fixed0_noise, pfxmode_fixed, 0, input::noise);
BENCHMARK_CAPTURE(push, fixedup12_tone, pfxmode_fixed, 12, input::tone);
BENCHMARK_CAPTURE(push, fixedup12_noise, pfxmode_fixed, 12, input::noise);
BENCHMARK_CAPTURE(push, fixeddown12_tone, pfxmode_fixed, -12, input::tone);
BENCHMARK_CAPTURE(push, fixeddown12_noise, pfxmode_fixed, -12, input::noise);
BENCHMARK_CAPTURE(push, harmony_tone, pfxmode_harmony, 0, input::tone);
BENCHMARK_CAPTURE(push, harmony_noise, pfxmode_harmony, 0, input::noise);
BENCHMARK_CAPTURE(push, fixedup7_tone, pfxmode_fixed, 7, input::tone);
BENCHMARK_CAPTURE(push, fixedup7_noise, pfxmode_fixed, 7, input::noise);
BENCHMARK_CAPTURE(push, exact_fixedup7_tone, pfxmode_fixed, 7, input::tone, searches::fast, pfxvoice_exact);
BENCHMARK_CAPTURE(push, exact_fixedup7_noise, pfxmode_fixed, 7, input::noise, searches::fast, pfxvoice_exact);
BENCHMARK_CAPTURE(push, natural_fixedup7_tone, pfxmode_fixed, 7, input::tone, searches::fast, pfxvoice_natural);
BENCHMARK_CAPTURE(push, natural_fixedup7_noise, pfxmode_fixed, 7, input::noise, searches::fast, pfxvoice_natural);
BENCHMARK_CAPTURE(push, plain_fixed0_tone, pfxmode_fixed, 0, input::tone, searches::plain);
BENCHMARK_CAPTURE(push, plain_fixed0_noise, pfxmode_fixed, 0, input::noise, searches::plain);

// The benchmark library supplies main, which runs every registered case.
BENCHMARK_MAIN();
