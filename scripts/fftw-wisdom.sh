#!/usr/bin/env bash
# Measures FFTW's fastest plans for the real transforms the engine makes (64 to
# 8192 points, out of place, on FFTW's own aligned arrays) and writes them as
# Source/dsp/fftwisdom.inc. Run it on the kind of machine the plug-in is meant
# for, with nothing else running; the plans are the same on every run after.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cat >"$work/wisdom.cpp" <<'CPP'
#include <fftw3.h>
#include <cstdio>

int main()
{
    for (int n = 64; n <= 8192; n *= 2) {
        double *samples = fftw_alloc_real(size_t(n));
        fftw_complex *bins = fftw_alloc_complex(size_t(n / 2 + 1));
        fftw_destroy_plan(fftw_plan_dft_r2c_1d(n, samples, bins, FFTW_MEASURE));
        fftw_destroy_plan(fftw_plan_dft_c2r_1d(n, bins, samples, FFTW_MEASURE));
        fftw_free(samples);
        fftw_free(bins);
    }
    char *wisdom = fftw_export_wisdom_to_string();
    std::fputs(wisdom, stdout);
    fftw_free(wisdom);
}
CPP
g++ -O2 "$work/wisdom.cpp" -o "$work/wisdom" -l:libfftw3.a -lm
{
    echo "// Written by scripts/fftw-wisdom.sh: FFTW's measured plans for the engine's"
    echo "// transforms, as FFTW exports them."
    echo 'R"('
    "$work/wisdom"
    echo ')"'
} >"$root/Source/dsp/fftwisdom.inc"
