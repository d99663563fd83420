#!/usr/bin/env bash
# The test suite under AddressSanitizer and UndefinedBehaviorSanitizer (with
# the fuzzers, each run for a bounded time), then the threading test under
# ThreadSanitizer. Built with clang, in build-asan/ and build-tsan/.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
jobs="$(nproc)"
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=true
# The host-level tests load the built bundle, which carries its own copy of
# JUCE beside the test program's: the same globals defined twice, which ASan
# would report as a one-definition-rule violation although the two copies
# never meet.
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:detect_odr_violation=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$root/tests/sanitizers/lsan.supp:print_suppressions=0"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$root/tests/sanitizers/tsan.supp"

run_tests() {
    if [ -z "${DISPLAY:-}" ]; then
        xvfb-run -a -s "-screen 0 1280x1024x24" "$@"
    else
        "$@"
    fi
}

# lld links the instrumented, debug-info-heavy binaries many times faster.
linker=(-DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=lld -DCMAKE_SHARED_LINKER_FLAGS=-fuse-ld=lld
        -DCMAKE_MODULE_LINKER_FLAGS=-fuse-ld=lld)

asan="$root/build-asan"
CC=clang CXX=clang++ cmake -S "$root" -B "$asan" -G Ninja "${linker[@]}" -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" -DCMAKE_C_FLAGS_DEBUG="-g -O1" \
    -DMIROVANE_SANITIZE=address,undefined -DMIROVANE_FUZZ=ON -DMIROVANE_BENCH=OFF \
    -DMIROVANE_FUZZ_SECONDS="${MIROVANE_FUZZ_SECONDS:-60}"
cmake --build "$asan" -j"$jobs"
# Every test that runs our code: the ones labelled "host" or "package" in
# cmake/tests.cmake run none of it under the sanitizers.
run_tests ctest --test-dir "$asan" --output-on-failure -j"$jobs" --timeout 900 --label-exclude '^(host|package)$'

tsan="$root/build-tsan"
CC=clang CXX=clang++ cmake -S "$root" -B "$tsan" -G Ninja "${linker[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DMIROVANE_SANITIZE=thread -DMIROVANE_BENCH=OFF
cmake --build "$tsan" -j"$jobs" --target mirovane_plugin_tests
run_tests "$tsan/mirovane_plugin_tests" --gtest_filter='Threads.*:Editor.OpensAndClosesWhileAudioRuns'
# Through the VST3 wrapper, each MessageManagerLock JUCE takes on the message
# thread itself leaves a locked mutex behind (see tsan.supp); after 64 of them
# the deadlock detector's own table overflows, so this run checks for races
# only.
TSAN_OPTIONS="$TSAN_OPTIONS:detect_deadlocks=0" \
    run_tests "$tsan/mirovane_plugin_tests" --gtest_filter='Hostile.EditorAndStateWhileAudioRuns'
