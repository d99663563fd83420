#!/usr/bin/env bash
# Set up the machine, build Mirovane in release mode and install the VST3
# bundle into ~/.vst3 and the LV2 bundle into ~/.lv2.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${MIROVANE_BUILD_DIR:-$root/build}"

export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=true

bash "$root/scripts/setup.sh"
# Neither tests nor benchmarks: their packages are scripts/test.sh's and
# scripts/bench.sh's to install.
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMIROVANE_TESTS=OFF -DMIROVANE_BENCH=OFF
cmake --build "$build" -j"$(nproc)" --target Mirovane_VST3 Mirovane_LV2 Mirovane_Standalone mirovane-render
source "$build/artefacts.sh"

# Installed stripped: the build's copies keep their symbols for debugging.
install_bundle() {
    local bundle="$1" into="$2"
    [ -d "$bundle" ] || { echo "run: the build produced no $bundle" >&2; exit 1; }
    mkdir -p "$into"
    rm -rf "$into/$(basename "$bundle")"
    cp -a "$bundle" "$into/"
    find "$into/$(basename "$bundle")" -name '*.so' -exec strip --strip-unneeded {} +
    echo "run: installed $into/$(basename "$bundle")"
}
install_bundle "$vst3_bundle" "$HOME/.vst3"
install_bundle "$lv2_bundle" "$HOME/.lv2"
echo "run: standalone app at $standalone_app"

# A demo rendered without a DAW: a sung melody harmonized two ways.
bash "$root/scripts/demo.sh" "$build"
