#!/usr/bin/env bash
# Builds the program twice (normal, and with AddressSanitizer + UndefinedBehaviorSanitizer) and runs
# every test in both builds (core, window and desktop tests), builds the two programs once more with
# clang (warnings are errors there too) with the benchmarks, then runs the fuzzers for a short, bounded time; ends with
# CTest's summary. ZELVO_FUZZ_SECONDS sets the fuzzing time per target (0: replay only); JOBS the
# number of parallel jobs (default: all processors).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc)}
# The formatting check (scripts/check-format.sh): every file stays as .clang-format formats it.
check_format=1

configure() { # dir, extra args...
    local dir=$1; shift
    [ -f "$dir/CMakeCache.txt" ] || cmake -S . -B "$dir" -DZELVO_WERROR=ON -DCMAKE_RULE_MESSAGES=OFF -DCMAKE_TARGET_MESSAGES=OFF "$@" >/dev/null
}
# Builds quietly: the log goes to DIR/build.log, and only its errors are shown when the build fails.
build() { # dir, targets...
    local dir=$1; shift
    local targets=()
    [ $# -eq 0 ] || targets=(--target "$@")
    if ! cmake --build "$dir" -j "$jobs" "${targets[@]}" -- --no-print-directory -s >"$dir/build.log" 2>&1; then
        grep -E -B2 -A8 "error|Error" "$dir/build.log" | head -80
        echo "run-tests.sh: the build in $dir failed (whole log: $dir/build.log)" >&2
        exit 1
    fi
}
clang=$(command -v clang++ || command -v clang++-14 || true)
[ -n "$clang" ] || { echo "run-tests.sh: clang++ is not installed (scripts/setup.sh test installs it)" >&2; exit 1; }

if [ "$check_format" = 1 ]; then
    echo "== formatting"
    scripts/check-format.sh
fi
echo "== building (build, build-asan, and the programs with clang in build-clang)"
configure build -DCMAKE_BUILD_TYPE=RelWithDebInfo
configure build-asan -DCMAKE_BUILD_TYPE=Debug -DZELVO_SANITIZE=ON
# The clang build also compiles the benchmarks (make bench), so that a change cannot leave them broken.
[ ! -f build-clang/CMakeCache.txt ] || grep -q '^ZELVO_BENCH:BOOL=ON' build-clang/CMakeCache.txt || rm build-clang/CMakeCache.txt
configure build-clang -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER="$clang" -DZELVO_TESTS=OFF -DZELVO_BENCH=ON
build build
build build-asan
build build-clang zelvo zelvo-cli zelvo_core_bench zelvo_startup_probe zelvo_minimal_window zelvo_bench_files \
    zelvo_typing_bench zelvo_window_bench zelvo_long_line_bench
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
