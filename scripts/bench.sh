#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Compares Mirovane's voices with SoundTouch and Rubber Band on rendered
# material: writes build/bench/results.md (also printed) and
# build/bench/results.png, or the same in $MIROVANE_BENCH_OUT. The material
# is made once into its material/ folder and made again only when
# scripts/make-material.sh changes.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build-field"
out="${MIROVANE_BENCH_OUT:-$root/build/bench}"
material="$out/material"

bash "$root/scripts/setup.sh" --bench

stamp="$(sha256sum "$root/scripts/make-material.sh" | cut -d' ' -f1)"
if [ "$(cat "$material/.stamp" 2>/dev/null)" != "$stamp" ]; then
    rm -rf "$material"
    bash "$root/scripts/make-material.sh" "$material"
    echo "$stamp" > "$material/.stamp"
fi

# One job: the machine's two cores are shared.
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DMIROVANE_WITH_JUCE=OFF -DMIROVANE_TESTS=OFF -DMIROVANE_BENCH=ON >/dev/null
cmake --build "$build" --target mirovane_field_bench -j1

"$build/bench/field/mirovane_field_bench" "$material" "$out"
convert "mvg:$out/results.mvg" "$out/results.png"

# The built VST3 as a host runs it, beside SoundTouch in the same run.
plugin_build="${MIROVANE_BUILD_DIR:-$root/build}"
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=true
# Without the tests, whose packages scripts/test.sh installs.
cmake -S "$root" -B "$plugin_build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMIROVANE_BENCH=ON -DMIROVANE_TESTS=OFF >/dev/null
cmake --build "$plugin_build" --target mirovane_host_bench
"$plugin_build/mirovane_host_bench" "$out"
convert "mvg:$out/host.mvg" "$out/host.png"
echo "bench: $out/results.md, $out/results.png, $out/host.md and $out/host.png"
