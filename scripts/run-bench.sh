#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs every benchmark of docs/PERFORMANCE.md and prints its table: each figure is the median of several
# runs, set against a baseline measured in the same run on this machine.
# Usage: scripts/run-bench.sh [RUNS]   (RUNS: repetitions of every figure, default 7)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
runs=${1:-7}
jobs=$(nproc)
build=build-bench

[ -f "$build/CMakeCache.txt" ] ||
    cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DZELVO_WERROR=ON -DZELVO_BENCH=ON >/dev/null
echo "== building the benchmarks ($build)" >&2
cmake --build "$build" -j "$jobs" --target zelvo zelvo_core_bench zelvo_startup_probe zelvo_minimal_window \
    zelvo_bench_files zelvo_typing_bench zelvo_window_bench zelvo_long_line_bench zelvo-cli -- --no-print-directory -s >/dev/null
bin=$root/$build/bench
work=$(mktemp -d "$root/$build/bench-run.XXXXXX")
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR) print v[int((NR + 1) / 2)] }'; }
now_ns() { date +%s%N; }
# ratio A B: A / B with three decimals
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }
rows=()
# row FIGURE ZELVO BASELINE RATIO TARGET MET
row() { rows+=("$1|$2|$3|$4|$5|$6"); }
# meets RATIO OP LIMIT: "yes" or "no"
meets() { awk -v r="$1" -v l="$3" -v op="$2" 'BEGIN { ok = op == ">=" ? r >= l : r <= l; print ok ? "yes" : "no" }'; }

# ---- 1. the engine, in one Google Benchmark binary
echo "== engine: key stream, notebook read and write, search (Google Benchmark, $runs repetitions)" >&2
(cd "$work" && "$bin/zelvo_core_bench" --benchmark_repetitions="$runs" --benchmark_report_aggregates_only=true \
    --benchmark_format=csv 2>/dev/null) >"$work/core.csv"
# time_ms NAME: the median real time of one benchmark, in milliseconds
time_ms() { awk -F, -v n="\"$1_median\"" '$1 == n { print $3 }' "$work/core.csv"; }
mb_s() { awk -v t="$2" -v b="$1" 'BEGIN { printf "%.0f MB/s", b / (t / 1000) / 1e6 }'; }
stream=$((64 << 20))
memcpy=$(time_ms stream/memcpy)
for dir in encipher:1 decipher:0; do
    t=$(time_ms "stream/${dir%:*}/${dir#*:}")
    r=$(ratio "$memcpy" "$t")
    row "key stream, ${dir%:*} 64 MiB of lines, vs memcpy" "$(mb_s $stream "$t")" "$(mb_s $stream "$memcpy")" "$r" "-" "-"
done
nb=$(stat -c %s "$work/bench-files/locked.zlv")
plain_read=$(time_ms notebook/plain_read)
plain_write=$(time_ms notebook/plain_write/real_time)
for kind in 0:"without password" 1:"with password"; do
    t=$(time_ms "notebook/read/${kind%%:*}")
    r=$(ratio "$plain_read" "$t")
    row "notebook read 10 MiB, 1,000 folders, ${kind#*:}, vs read() of the file (cached)" "$(mb_s "$nb" "$t")" \
        "$(mb_s "$nb" "$plain_read")" "$r" ">= 0.5" "$(meets "$r" ">=" 0.5)"
done
for kind in 0:"without password" 1:"with password"; do
    t=$(time_ms "notebook/write/${kind%%:*}/real_time")
    r=$(ratio "$plain_write" "$t")
    row "notebook write 10 MiB, ${kind#*:}, vs fsync'ed atomic write of the bytes" "$(mb_s "$nb" "$t")" \
        "$(mb_s "$nb" "$plain_write")" "$r" ">= 0.5" "$(meets "$r" ">=" 0.5)"
done
for kind in 0:"without password" 1:"with password"; do
    t=$(time_ms "notebook/encode/${kind%%:*}")
    row "notebook encode 10 MiB (the bytes a save writes, not written), ${kind#*:}, vs memcpy" "$(mb_s "$nb" "$t")" \
        "$(mb_s $stream "$memcpy")" "$(ratio "$(awk -v b="$nb" -v t="$t" 'BEGIN { print b / t }')" \
        "$(awk -v b=$stream -v t="$memcpy" 'BEGIN { print b / t }')")" "-" "-"
done
t=$(time_ms search/find_all_folders)
m=$(time_ms search/memmem)
r=$(ratio "$m" "$t")
row "search all folders, whole words, any case, vs memmem" "$(mb_s "$nb" "$t")" "$(mb_s "$nb" "$m")" "$r" ">= 0.5" \
    "$(meets "$r" ">=" 0.5)"
m=$(time_ms search/memmem_repetitive)
for mode in 0:"any case" 1:"exact case"; do
    t=$(time_ms "search/repetitive/${mode%%:*}")
    r=$(ratio "$t" "$m")
    row "search, 2,000 × a + ba in 4 MiB of a (no match), ${mode#*:}: time vs memmem" "$t ms" "$m ms" "$r" "<= 10" \
        "$(meets "$r" "<=" 10)"
done
# The cipher in process, as openssl speed measures its own: the key stream against ChaCha20.
ossl=$(openssl speed -evp chacha20 -bytes 65536 -seconds 2 2>/dev/null | awk '$1 ~ /^[Cc]ha[Cc]ha20/ { sub("k", "", $NF); print $NF * 1000 }' | tail -1)
t=$(time_ms stream/encipher/1)
row "key stream, encipher 64 MiB of lines, vs openssl speed -evp chacha20 (64 KiB blocks)" "$(mb_s $stream "$t")" \
    "$(awk -v b="$ossl" 'BEGIN { printf "%.0f MB/s", b / 1e6 }')" \
    "$(awk -v b="$ossl" -v t="$t" -v n=$stream 'BEGIN { printf "%.3f", n / (t / 1000) / b }')" "-" "-"

# ---- the key stream as a whole process, against openssl enc -chacha20 of the same bytes
echo "== key stream against openssl enc -chacha20 (whole processes, $runs runs each)" >&2
"$bin/zelvo_bench_files" lines "$work/lines.txt" $stream
cat "$work/lines.txt" >/dev/null
key=000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f
iv=00000000000000000000000000000000
# pair_medians A B: the shell functions A and B run alternately, $runs times; prints their median times in µs
pair_medians() {
    local zt=() ot=() s e
    for ((i = 0; i < runs; i++)); do
        s=$(now_ns); "$1"; e=$(now_ns); zt+=($(((e - s) / 1000)))
        s=$(now_ns); "$2"; e=$(now_ns); ot+=($(((e - s) / 1000)))
    done
    echo "$(printf '%s\n' "${zt[@]}" | median) $(printf '%s\n' "${ot[@]}" | median)"
}
z_encipher() { "$bin/zelvo_bench_files" encipher "$work/lines.txt" /dev/null; }
o_encipher() { openssl enc -chacha20 -K $key -iv $iv -in "$work/lines.txt" -out /dev/null; }
read -r z o <<<"$(pair_medians z_encipher o_encipher)"
r=$(ratio "$o" "$z")
row "key stream process, 64 MiB, vs openssl enc -chacha20" "$(mb_s $stream $((z / 1000)))" "$(mb_s $stream $((o / 1000)))" \
    "$r" ">= 1" "$(meets "$r" ">=" 1)"

# ---- 2. start-up on an X desktop
echo "== start-up on X (Xvfb + openbox, $runs runs each)" >&2
# The desktop of the end-to-end tests (tests/e2e/desktop.py): Xvfb on a free display, openbox, trayer.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$work/display" >"$work/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 300); do [ -s "$work/display" ] && break; sleep 0.05; done
[ -s "$work/display" ] || { echo "run-bench.sh: Xvfb did not start" >&2; exit 1; }
display=:$(tr -d '\n' <"$work/display")
DISPLAY=$display openbox --sm-disable >"$work/openbox.log" 2>&1 &
pids+=($!)
DISPLAY=$display trayer --edge bottom --align right --widthtype request --height 32 --SetDockType true \
    --transparent false --expand true --tint 0x808080 >"$work/trayer.log" 2>&1 &
pids+=($!)
for _ in $(seq 200); do DISPLAY=$display xdotool search --classname trayer >/dev/null 2>&1 && break; sleep 0.05; done
# A desktop session has its message bus; without one, Qt's D-Bus clients would start one each.
eval "$(DISPLAY=$display dbus-launch --sh-syntax)"
pids+=("$DBUS_SESSION_BUS_PID")
sleep 0.5
export DISPLAY=$display QT_QPA_PLATFORM=xcb
"$bin/zelvo_bench_files" notebook "$work/Zelvo.zlv"
password=$(grep -o 'kSamplePassword\[\] = "[^"]*"' bench/bench_data.h | sed 's/.*= "//; s/"$//')
# The same text on both sides: sample-N.txt (LF line ends) for the editors and the bare text area, and
# one folder of it in N/Zelvo.zlv (with the password).
for size in 1 10 100; do
    mkdir -p "$work/$size"
    "$bin/zelvo_bench_files" text "$work/sample-$size.txt" $((size << 20))
    "$bin/zelvo_bench_files" folder "$work/$size/Zelvo.zlv" "$work/sample-$size.txt"
done
run=$work/run
# fresh [FILE...]: new, empty folders for one start (home, runtime, the program's folder with FILEs)
fresh() {
    rm -rf "$run"; mkdir -p "$run/home" "$run/runtime" "$run/app"; chmod 700 "$run/runtime"
    [ $# -eq 0 ] || cp "$@" "$run/app/"
}
# probe CASE ARGS...: one start; appends "startup_ms rss_kb prompt_at_ms idle_ms" to $work/CASE
probe() {
    local case=$1; shift
    HOME=$run/home XDG_RUNTIME_DIR=$run/runtime XDG_CONFIG_HOME=$run/home/.config \
        "$bin/zelvo_startup_probe" "$@" >"$run/out" 2>"$run/err" || { echo "probe $case:" >&2; cat "$run/err" >&2; return 1; }
    sed -E 's/startup_ms=([0-9.]+) prompt_ms=[0-9.]+ rss_kb=([0-9]+) prompt_at_ms=([0-9.]+) idle_ms=([0-9.]+)/\1 \2 \3 \4/' \
        "$run/out" >>"$work/$case"
}
zelvo=$root/$build/src/app/zelvo
# The program and its sound plugin (loaded from the program's folder when a sound is played).
program=("$zelvo" "$root/$build/src/app/zelvo-sound.so")
# zelvo_with SIZE: one start of Zelvo over the one-folder notebook of SIZE MiB, the password typed
zelvo_with() {
    fresh "${program[@]}" "$work/$1/Zelvo.zlv"
    probe "zelvo$1" --title "Zelvo for Windows" --band --prompt "Zelvo for windows" --password "$password" -- "$run/app/zelvo"
}
bare_with() { fresh; probe "bare$1" --title "Minimal Qt window" --band -- "$bin/zelvo_minimal_window" "$work/sample-$1.txt"; }
for ((i = 0; i < runs; i++)); do
    fresh; probe minimal --title "Minimal Qt window" --band -- "$bin/zelvo_minimal_window"
    fresh "${program[@]}"; probe empty --title "Zelvo for Windows" -- "$run/app/zelvo"
    zelvo_with 10
    bare_with 10
    fresh; probe featherpad --title "sample-10.txt" --band -- featherpad "$work/sample-10.txt"
    fresh; probe mousepad --title "sample-10.txt" --band -- mousepad "$work/sample-10.txt"
    zelvo_with 1
    bare_with 1
done
# The largest size takes seconds a start: three runs.
for ((i = 0; i < (runs < 3 ? runs : 3); i++)); do
    zelvo_with 100
    bare_with 100
done
col() { awk -v c="$2" '{ print $c }' "$work/$1" | median; }
min_ms=$(col minimal 1)
t=$(col empty 1)
r=$(ratio "$t" "$min_ms")
row "start-up to text painted, empty notebook, vs minimal Qt window" "$t ms" "$min_ms ms" "$r" "<= 1.15" \
    "$(meets "$r" "<=" 1.15)"
z10=$(col zelvo10 1)
row "one 10 MiB folder: the password prompt shown after start, vs the empty notebook's window" "$(col zelvo10 3) ms" \
    "$(col empty 1) ms" "$(ratio "$(col zelvo10 3)" "$(col empty 1)")" "-" "-"
for editor in mousepad featherpad; do
    t=$(col $editor 1)
    r=$(ratio "$z10" "$t")
    limit=$([ $editor = mousepad ] && echo 1 || echo -)
    row "start-up to text painted, one 10 MiB folder with password, vs $editor opening the same text" "$z10 ms" \
        "$t ms" "$r" "$([ $limit = - ] && echo - || echo "<= $limit")" \
        "$([ $limit = - ] && echo - || meets "$r" "<=" "$limit")"
done
for size in 1 10 100; do
    t=$(col "zelvo$size" 1); b=$(col "bare$size" 1)
    row "start-up to text painted, one $size MiB folder with password, vs a bare QPlainTextEdit with the text" \
        "$t ms" "$b ms" "$(ratio "$t" "$b")" "-" "-"
done
# A program may paint its first screenful before all of the text is in: until it goes idle, it is still
# taking the text in (the probe reads the peak memory only after that).
for size in 1 10 100; do
    t=$(col "zelvo$size" 4); b=$(col "bare$size" 4)
    row "start-up until the whole text is in (the program idle), one $size MiB folder, vs a bare QPlainTextEdit" \
        "$t ms" "$b ms" "$(ratio "$t" "$b")" "-" "-"
done
row "start-up until idle, one 10 MiB folder, vs mousepad opening the same text" "$(col zelvo10 4) ms" \
    "$(col mousepad 4) ms" "$(ratio "$(col zelvo10 4)" "$(col mousepad 4)")" "-" "-"
for size in 1 10 100; do
    z=$(col "zelvo$size" 2); b=$(col "bare$size" 2)
    r=$(ratio "$z" "$b")
    row "peak RSS, one $size MiB folder, vs a bare QPlainTextEdit holding the same text" "$z KiB" "$b KiB" "$r" \
        "<= 1.1" "$(meets "$r" "<=" 1.1)"
done
for c in empty featherpad mousepad; do
    row "peak RSS, $c (10 MiB for the editors), vs minimal Qt window" "$(col $c 2) KiB" "$(col minimal 2) KiB" \
        "$(ratio "$(col $c 2)" "$(col minimal 2)")" "-" "-"
done

# ---- zelvo-cli export of the enciphered notebook, against openssl enc -d -chacha20 of the same file
echo "== zelvo-cli export against openssl enc -d -chacha20 (whole processes, $runs runs each)" >&2
cli=$root/$build/src/cli/zelvo-cli
cat "$work/Zelvo.zlv" >/dev/null
z_export() { printf '%s\n' "$password" | "$cli" --password-stdin export "$work/Zelvo.zlv" >/dev/null; }
o_export() { openssl enc -d -chacha20 -K $key -iv $iv -in "$work/Zelvo.zlv" -out /dev/null; }
read -r z o <<<"$(pair_medians z_export o_export)"
r=$(ratio "$z" "$o")
row "zelvo-cli export, 10 MiB notebook with password: time vs openssl enc -d -chacha20 of the file" \
    "$(awk -v t=$z 'BEGIN { printf "%.1f ms", t / 1000 }')" "$(awk -v t=$o 'BEGIN { printf "%.1f ms", t / 1000 }')" \
    "$r" "<= 1" "$(meets "$r" "<=" 1)"
# peak KiB of one run of the function given
peak_kib() { /usr/bin/time -f "%M" -o "$work/peak" sh -c "$1" >/dev/null 2>&1; cat "$work/peak"; }
zm=() om=()
for ((i = 0; i < runs; i++)); do
    zm+=("$(peak_kib "printf '%s\n' '$password' | '$cli' --password-stdin export '$work/Zelvo.zlv'")")
    om+=("$(peak_kib "openssl enc -d -chacha20 -K $key -iv $iv -in '$work/Zelvo.zlv' -out /dev/null")")
done
z_m=$(printf '%s\n' "${zm[@]}" | median); o_m=$(printf '%s\n' "${om[@]}" | median)
row "zelvo-cli export, 10 MiB notebook with password: peak RSS vs openssl enc -d -chacha20 of the file" "$z_m KiB" \
    "$o_m KiB" "$(ratio "$z_m" "$o_m")" "-" "-"

# ---- unlocking the strong format beside the legacy one: zelvo-cli list of the same 10 MiB notebook
echo "== unlock, strong format against legacy (zelvo-cli list, whole processes, $runs runs each)" >&2
cp "$work/Zelvo.zlv" "$work/strong.zlv"
printf '%s\n%s\n' "$password" "$password" | "$cli" --password-stdin passwd --strong --force "$work/strong.zlv" >/dev/null
# unlock FILE: "seconds peak-KiB" of one list
unlock() { printf '%s\n' "$password" | /usr/bin/time -f "%e %M" "$cli" --password-stdin list "$1" 2>&1 >/dev/null | tail -n 1; }
st=() sm=() lt=() lm=()
for ((i = 0; i < runs; i++)); do
    read -r t m <<<"$(unlock "$work/strong.zlv")"; st+=("$t"); sm+=("$m")
    read -r t m <<<"$(unlock "$work/Zelvo.zlv")"; lt+=("$t"); lm+=("$m")
done
s_t=$(printf '%s\n' "${st[@]}" | median); l_t=$(printf '%s\n' "${lt[@]}" | median)
s_m=$(printf '%s\n' "${sm[@]}" | median); l_m=$(printf '%s\n' "${lm[@]}" | median)
row "unlock (zelvo-cli list), 10 MiB notebook: strong format (Argon2id 256 MiB, 3 passes) vs legacy, time" \
    "$s_t s" "$l_t s" "$(ratio "$s_t" "$l_t")" "0.3 to 1 s" \
    "$(awk -v t="$s_t" 'BEGIN { print (t >= 0.3 && t <= 1) ? "yes" : "no" }')"
row "unlock (zelvo-cli list), 10 MiB notebook: strong format vs legacy, peak RSS" "$s_m KiB" "$l_m KiB" \
    "$(ratio "$s_m" "$l_m")" "-" "-"

# ---- 3. typing and switching in the window (offscreen, same process)
echo "== typing and switching folders (offscreen)" >&2
QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=$work "$bin/zelvo_typing_bench" 2>/dev/null >"$work/typing.txt"
field() { awk -v n="$1" -v k="$2" '$2 == n { for (i = 3; i <= NF; i++) { split($i, kv, "="); if (kv[1] == k) print kv[2] } }' "$work/typing.txt"; }
for t in typing_5MiB:"typing 1,000 characters, 5 MiB folder" switching_5MiB:"switching between two 5 MiB folders, 10 times"; do
    n=${t%%:*}
    r=$(field "$n" ratio)
    row "${t#*:}, vs bare QPlainTextEdit" "$(field "$n" zelvo_ms) ms" "$(field "$n" bare_ms) ms" "$r" "<= 1.1" \
        "$(meets "$r" "<=" 1.1)"
done
r=$(ratio "$(field typing_5MiB zelvo_ms)" "$(field typing_5KiB zelvo_ms)")
row "typing 1,000 characters: 5 MiB folder vs 5 KiB folder" "$(field typing_5MiB zelvo_ms) ms" \
    "$(field typing_5KiB zelvo_ms) ms" "$r" "<= 1.1" "$(meets "$r" "<=" 1.1)"

# ---- 4. switching, Save, Find Next and the folder list in the window (offscreen, same process)
echo "== switching, Save, Find Next, the folder list (offscreen; 1, 10, 100 MiB)" >&2
(cd "$work" && QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=$work "$bin/zelvo_window_bench" "$runs" 2>/dev/null) >"$work/window.txt"
wfield() { awk -v n="$1" -v k="$2" '$2 == n { for (i = 3; i <= NF; i++) { split($i, kv, "="); if (kv[1] == k) print kv[2] } }' "$work/window.txt"; }
for size in 1 10 100; do
    n=switch_back_${size}MiB; r=$(wfield $n ratio)
    row "back to a kept ${size} MiB folder, vs back to a 5 KiB folder" "$(wfield $n zelvo_ms) ms" "$(wfield $n base_ms) ms" \
        "$r" "<= 2" "$(meets "$r" "<=" 2)"
    n=switch_away_${size}MiB; r=$(wfield $n ratio)
    row "away from an unedited ${size} MiB folder, vs away from a 5 KiB folder" "$(wfield $n zelvo_ms) ms" \
        "$(wfield $n base_ms) ms" "$r" "<= 1.2" "$(meets "$r" "<=" 1.2)"
    n=save_${size}MiB; r=$(ratio "$(wfield $n base_ms)" "$(wfield $n zelvo_ms)")
    row "Save, unedited ${size} MiB folder: speed vs dd conv=fsync of the file it writes" "$(wfield $n zelvo_ms) ms" \
        "$(wfield $n base_ms) ms" "$r" ">= 0.7" "$(meets "$r" ">=" 0.7)"
    n=find_next_${size}MiB; r=$(wfield $n ratio)
    row "Find Next, no match, ${size} MiB folder, until the message shows, vs the engine's search" \
        "$(wfield $n zelvo_ms) ms" "$(wfield $n base_ms) ms" "$r" "<= 2" "$(meets "$r" "<=" 2)"
done
for count in 10000 100000; do
    n=folder_list_$count; r=$(wfield $n ratio)
    row "opening the folder list, $count folders, vs 100 folders" "$(wfield $n zelvo_ms) ms" "$(wfield $n base_ms) ms" \
        "$r" "<= 3" "$(meets "$r" "<=" 3)"
done

# ---- 5. a folder of one very long line (offscreen, same process)
echo "== one very long line (offscreen; 1, 10 MiB, with and without spaces)" >&2
QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=$work "$bin/zelvo_long_line_bench" "$runs" 2>/dev/null >"$work/long_line.txt"
lfield() { awk -v n="$1" -v k="$2" '$2 == n { for (i = 3; i <= NF; i++) { split($i, kv, "="); if (kv[1] == k) print kv[2] } }' "$work/long_line.txt"; }
for size in 1 10; do
    for kind in spaces:"with spaces" nospaces:"without spaces"; do
        k=${size}MiB_${kind%%:*}
        line="one ${size} MiB line ${kind#*:}"
        n=open_$k
        row "opening a folder of $line: time vs a bare QPlainTextEdit with the line in one block" \
            "$(lfield $n zelvo_ms) ms" "$(lfield $n base_ms) ms" "$(lfield $n ratio)" "-" "-"
        for at in start middle; do
            n=key_${at}_$k; z=$(lfield $n zelvo_ms)
            row "a keystroke at the $at of $line: time vs a bare QPlainTextEdit (one block, at the start)" \
                "$z ms" "$(lfield $n base_ms) ms" "$(lfield $n ratio)" "<= 100 ms" "$(meets "$z" "<=" 100)"
        done
        n=own_layout_floor_$k
        row "$line: the block's QTextLayout to its first line (what a layout of our own would redo) vs a keystroke in one block" \
            "$(lfield $n zelvo_ms) ms" "$(lfield $n base_ms) ms" "$(lfield $n ratio)" "-" "-"
    done
done

for piece in 1024 4096 16384; do
    for what in open:"opening" key:"a keystroke at the start of"; do
        z=$(lfield ${what%%:*}_piece_${piece}_10MiB_nospaces zelvo_ms)
        [ "${what%%:*}" = open ] && b=$(lfield open_10MiB_nospaces base_ms) || b=$(lfield key_start_10MiB_nospaces base_ms)
        row "${what#*:} one 10 MiB line without spaces held as lines of $piece characters (bare QPlainTextEdit), vs in one block" \
            "$z ms" "$b ms" "$(ratio "$z" "$b")" "-" "-"
    done
done

# ---- the table
echo
echo "Zelvo benchmarks: $(nproc) cores ($(grep -m1 'model name' /proc/cpuinfo | sed 's/.*: //')), median of $runs runs"
echo
echo "| figure | Zelvo | baseline | ratio | target | met |"
echo "|---|---|---|---|---|---|"
for r in "${rows[@]}"; do
    IFS='|' read -r a b c d e f <<<"$r"
    echo "| $a | $b | $c | $d | $e | $f |"
done
