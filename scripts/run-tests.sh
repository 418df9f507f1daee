#!/usr/bin/env bash
# Builds the program twice (normal, and with AddressSanitizer + UndefinedBehaviorSanitizer) and runs
# every test in both builds (core, window and desktop tests), then the fuzzers for a short, bounded
# time; ends with CTest's summary. ZELVO_FUZZ_SECONDS sets the fuzzing time per target (0: replay only).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
configure() { # dir, extra args...
    local dir=$1; shift
    [ -f "$dir/CMakeCache.txt" ] || cmake -S . -B "$dir" -DZELVO_WERROR=ON "$@" >/dev/null
}
configure build -DCMAKE_BUILD_TYPE=RelWithDebInfo
configure build-asan -DCMAKE_BUILD_TYPE=Debug -DZELVO_SANITIZE=ON
cmake --build build -j "$jobs" -- --no-print-directory -s
cmake --build build-asan -j "$jobs" -- --no-print-directory -s
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp
status=0
echo "== tests (sanitizer build)"
ctest --test-dir build-asan --output-on-failure -j "$jobs" --timeout 400 || status=1
echo "== fuzzing"
scripts/run-fuzz.sh "${ZELVO_FUZZ_SECONDS:-20}" || status=1
echo "== tests"
ctest --test-dir build --output-on-failure -j "$jobs" --timeout 400 || status=1
exit $status
