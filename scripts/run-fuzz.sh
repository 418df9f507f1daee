#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the fuzzers with clang (ASan + UBSan + libFuzzer) in build-fuzz/, replays each committed seed
# corpus (fuzz/corpus/<target>/), then fuzzes each target for a short, bounded time.
# Usage: scripts/run-fuzz.sh [seconds per target, default 20]
# What a fuzzer finds is written to build-fuzz/findings/<target>/; add it to fuzz/corpus/<target>/
# once the fault is fixed, so that every later run replays it.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-${ZELVO_FUZZ_SECONDS:-20}}
dir=build-fuzz
cxx=$(command -v clang++ || command -v clang++-14 || true)
[ -n "$cxx" ] || { echo "run-fuzz.sh: clang++ is not installed (scripts/setup.sh test installs it)" >&2; exit 1; }
[ -f "$dir/CMakeCache.txt" ] || cmake -S . -B "$dir" -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DZELVO_FUZZ=ON -DZELVO_TESTS=OFF >/dev/null
read -r -a targets <<<"${ZELVO_FUZZ_TARGETS:-fuzz_notebook fuzz_profile fuzz_strong fuzz_wave fuzz_stored_form}"
if ! cmake --build "$dir" -j "${JOBS:-$(nproc)}" --target "${targets[@]}" >"$dir/build.log" 2>&1; then
    grep -E -A5 "error" "$dir/build.log" | head -40; echo "run-fuzz.sh: the fuzzers do not build" >&2; exit 1
fi
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:allocator_may_return_null=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp
# Each target: replay its seeds, then fuzz; the targets run side by side.
fuzz_one() { # target
    local target=$1 name=${1#fuzz_}
    local seeds=fuzz/corpus/$name work=$dir/corpus/$name findings=$dir/findings/$name bin=$dir/fuzz/$1
    mkdir -p "$work" "$findings"
    if ! "$bin" -runs=0 "$seeds" >"$dir/$name-replay.log" 2>&1; then
        echo "$target: a seed of $seeds fails:"; tail -40 "$dir/$name-replay.log"; return 1
    fi
    if [ "$seconds" -eq 0 ]; then
        echo "$target: $(ls "$seeds" | wc -l) seeds replayed"; return 0
    fi
    if ! "$bin" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 -print_final_stats=1 \
         -artifact_prefix="$findings/" "$work" "$seeds" >"$dir/$name-fuzz.log" 2>&1; then
        echo "$target: the fuzzer found a fault (input in $findings/):"; tail -40 "$dir/$name-fuzz.log"; return 1
    fi
    echo "$target: $(ls "$seeds" | wc -l) seeds replayed, $(sed -n 's/^stat::number_of_executed_units: //p' \
        "$dir/$name-fuzz.log") inputs in ${seconds}s, no fault"
}
pids=()
for target in "${targets[@]}"; do
    fuzz_one "$target" & pids+=($!)
done
status=0
for pid in "${pids[@]}"; do
    wait "$pid" || status=1
done
exit $status
