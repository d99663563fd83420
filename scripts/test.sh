#!/usr/bin/env bash
# Set up the machine, build everything and run every test through CTest.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${MIROVANE_BUILD_DIR:-$root/build}"

export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=true

bash "$root/scripts/setup.sh" --tests
# Named, as scripts/run.sh turns both off in the same build folder.
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMIROVANE_TESTS=ON -DMIROVANE_BENCH=ON
cmake --build "$build" -j"$(nproc)"
# The editor and host-level tests need an X display; a virtual one serves.
if [ -z "${DISPLAY:-}" ]; then
    xvfb-run -a -s "-screen 0 1280x1024x24" ctest --test-dir "$build" --output-on-failure -j"$(nproc)"
else
    ctest --test-dir "$build" --output-on-failure -j"$(nproc)"
fi

# The same tests again under the sanitizers, with bounded fuzzing runs.
if [ "${MIROVANE_SKIP_SANITIZERS:-0}" != 1 ]; then
    bash "$root/scripts/sanitize.sh"
fi
