#!/usr/bin/env bash
# Builds the engine benchmark in release mode and runs it.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build-bench"
bash "$root/scripts/setup.sh" --bench
cmake -S "$root" -B "$build" -G Ninja -DMIROVANE_WITH_JUCE=OFF -DMIROVANE_TESTS=OFF -DCMAKE_BUILD_TYPE=Release
cmake --build "$build" --target mirovane_engine_bench
"$build/mirovane_engine_bench" "$@"
