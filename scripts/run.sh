#!/usr/bin/env bash
# Set up the machine, build Mirovane in release mode and install the VST3
# bundle into ~/.vst3.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${MIROVANE_BUILD_DIR:-$root/build}"

export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=true

bash "$root/scripts/setup.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build "$build" -j"$(nproc)" --target Mirovane_VST3 Mirovane_Standalone mirovane-render

bundle="$(find "$build" -path '*VST3/Mirovane.vst3' -type d -prune | head -n1)"
[ -n "$bundle" ] || { echo "run: the build produced no Mirovane.vst3" >&2; exit 1; }
mkdir -p "$HOME/.vst3"
rm -rf "$HOME/.vst3/Mirovane.vst3"
cp -a "$bundle" "$HOME/.vst3/"
echo "run: installed $HOME/.vst3/Mirovane.vst3"
standalone="$(find "$build" -path '*Standalone/Mirovane' -type f | head -n1)"
[ -n "$standalone" ] && echo "run: standalone app at $standalone"

# A demo rendered without a DAW: a sung melody harmonized two ways.
bash "$root/scripts/demo.sh" "$build"
