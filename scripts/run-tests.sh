#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the program twice (normal, and with AddressSanitizer + UndefinedBehaviorSanitizer) and runs
# every test in both builds (core, window and desktop tests), builds everything once more with
# clang (warnings are errors there too: the programs, the tests and the benchmarks), then runs the fuzzers for a short, bounded time; ends with
# CTest's summary. ZELVO_FUZZ_SECONDS sets the fuzzing time per target (0: replay only); JOBS the
# number of parallel jobs (default: all processors).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc)}
# The formatting check (scripts/check-format.sh): every file stays as .clang-format formats it.
check_format=1

# The generator whose tool the builds below run (they pass make's own options).
generator="Unix Makefiles"
# The value of KEY in DIR's CMake cache, or nothing.
cached() { # dir, key
    sed -n "s/^$2:[A-Z]*=//p" "$1/CMakeCache.txt" | head -n 1
}
# Configures DIR once; a DIR configured before is checked against what these builds need: another generator
# is an error (CMake cannot change it in place), other options are configured again, and either is said.
configure() { # dir, -DKEY=VALUE...
    local dir=$1; shift
    local args=(-G "$generator" -DZELVO_WERROR=ON -DCMAKE_RULE_MESSAGES=OFF -DCMAKE_TARGET_MESSAGES=OFF "$@")
    if [ -f "$dir/CMakeCache.txt" ]; then
        local have
        have=$(cached "$dir" CMAKE_GENERATOR)
        if [ "$have" != "$generator" ]; then
            echo "run-tests.sh: $dir/ was configured with the generator '$have', these builds need '$generator';" \
                "remove $dir/ (rm -rf $dir) and run again" >&2
            exit 1
        fi
        local wrong=() arg key want
        for arg in "${args[@]}"; do
            [[ $arg == -D*=* ]] || continue
            key=${arg#-D}; want=${key#*=}; key=${key%%=*}
            have=$(cached "$dir" "$key")
            [ "$have" = "$want" ] || wrong+=("$key=${have:-unset} (needs $want)")
        done
        [ ${#wrong[@]} -gt 0 ] || return 0
        local list
        list=$(printf ', %s' "${wrong[@]}")
        echo "run-tests.sh: $dir/ was configured with ${list:2}; configuring it again" >&2
    fi
    local log
    log=$(mktemp)
    if ! cmake -S . -B "$dir" "${args[@]}" >"$log" 2>&1; then
        tail -n 40 "$log" >&2
        rm -f "$log"
        echo "run-tests.sh: configuring $dir/ failed" >&2
        exit 1
    fi
    rm -f "$log"
}
# Builds quietly: the log goes to DIR/build.log; when the build fails, its errors are shown (or, when no line
# names an error, the log's end), then that it failed.
build() { # dir, targets...
    local dir=$1; shift
    local targets=()
    [ $# -eq 0 ] || targets=(--target "$@")
    if ! cmake --build "$dir" -j "$jobs" "${targets[@]}" -- --no-print-directory -s >"$dir/build.log" 2>&1; then
        local errors
        errors=$(grep -E -B2 -A8 "error|Error" "$dir/build.log" | head -n 80 || true)
        if [ -n "$errors" ]; then
            printf '%s\n' "$errors" >&2
        else
            tail -n 40 "$dir/build.log" >&2
        fi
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
# make bench is not run here (it takes minutes); its script is at least read through, so that a change
# cannot leave it broken where only a run of make bench would show it.
bash -n scripts/run-bench.sh
echo "== building (build, build-asan, and everything with clang in build-clang)"
configure build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZELVO_SANITIZE=OFF
configure build-asan -DCMAKE_BUILD_TYPE=Debug -DZELVO_SANITIZE=ON
# The clang build compiles everything, the tests and the benchmarks (make bench) too, so that a change cannot
# leave them broken under either compiler; its tests are not run.
configure build-clang -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER="$clang" -DZELVO_TESTS=ON -DZELVO_BENCH=ON
build build
build build-asan
build build-clang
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
