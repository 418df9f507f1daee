#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs every benchmark of docs/PERFORMANCE.md and prints its table: each figure is the median of several
# runs, set against a baseline measured in the same run on this machine, and each row says how it was
# measured. Then the growth table (every figure at 1, 10 and 100 MiB side by side) and its plot.
# Usage: scripts/run-bench.sh [RUNS] [PART...]
#   RUNS  repetitions of every figure (default 7; the 100 MiB start-ups take min(RUNS, 3))
#   PART  engine, startup, cli, typing, window, longline (default: all of them)
# What it writes goes to $ZELVO_BENCH_OUT (default build-bench/bench-out/): table.md (the tables, as
# printed), growth.tsv (the growth rows' figures), growth.png (their plot, when gnuplot is there) and
# runs/ (every run's own figures, before the medians).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
runs=7
if [ $# -gt 0 ] && [[ $1 =~ ^[0-9]+$ ]]; then runs=$1; shift; fi
parts=("$@")
[ ${#parts[@]} -gt 0 ] || parts=(engine startup cli typing window longline)
for part in "${parts[@]}"; do
    case $part in
    engine | startup | cli | typing | window | longline) ;;
    *) echo "usage: scripts/run-bench.sh [RUNS] [engine|startup|cli|typing|window|longline...]" >&2; exit 2 ;;
    esac
done
wanted() { [[ " ${parts[*]} " == *" $1 "* ]]; }
large=$((runs < 3 ? runs : 3))
jobs=$(nproc)
build=build-bench
out=${ZELVO_BENCH_OUT:-$root/$build/bench-out}

[ -f "$build/CMakeCache.txt" ] ||
    cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DZELVO_WERROR=ON -DZELVO_BENCH=ON >/dev/null
echo "== building the benchmarks ($build)" >&2
cmake --build "$build" -j "$jobs" --target zelvo zelvo_core_bench zelvo_startup_probe zelvo_minimal_window \
    zelvo_bench_files zelvo_typing_bench zelvo_window_bench zelvo_long_line_bench zelvo-cli -- --no-print-directory -s >/dev/null
bin=$root/$build/bench
cli=$root/$build/src/cli/zelvo-cli
mkdir -p "$out"
work=$(mktemp -d "$root/$build/bench-run.XXXXXX")
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
commit=$(git rev-parse --short HEAD 2>/dev/null || echo unknown)
started=$(date -u '+%Y-%m-%d %H:%M UTC')

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR) print v[int((NR + 1) / 2)] }'; }
# ratio A B: A / B with three decimals, "-" when either is not a positive number
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (a + 0 > 0 && b + 0 > 0) printf "%.3f", a / b; else print "-" }'; }
rows=()
# row FIGURE ZELVO BASELINE RATIO TARGET MET [METHOD]
row() { rows+=("$1|$2|$3|$4|$5|$6|${7:--}"); }
# meets RATIO OP LIMIT: "yes" or "no" ("-" without a ratio)
meets() {
    awk -v r="$1" -v l="$3" -v op="$2" 'BEGIN { if (r == "-") { print "-"; exit }
        ok = op == ">=" ? r >= l : r <= l; print ok ? "yes" : "no" }'
}
# grow KEY LABEL SIZE_MIB VALUE UNIT: one figure of the growth table (the same KEY at 1, 10 and 100 MiB)
grow() { printf '%s\t%s\t%s\t%s\t%s\n' "$1" "$2" "$3" "$4" "$5" >>"$work/growth.tsv"; }
: >"$work/growth.tsv"
# field FILE NAME KEY: KEY=value of the line "RESULT NAME ..." of a benchmark's output
field() { awk -v n="$2" -v k="$3" '$2 == n { for (i = 3; i <= NF; i++) { split($i, kv, "="); if (kv[1] == k) print kv[2] } }' "$1"; }
mb_s() { awk -v t="$2" -v b="$1" 'BEGIN { printf "%.0f MB/s", b / (t / 1000) / 1e6 }'; }
ms() { awk -v t="$1" 'BEGIN { printf "%.1f ms", t / 1000 }'; } # µs to "N.N ms"
# pair_medians A B: the shell functions A and B run alternately, $runs times; prints their median times in µs
pair_medians() {
    local at=() bt=() s e
    for ((i = 0; i < runs; i++)); do
        s=${EPOCHREALTIME/./}; "$1"; e=${EPOCHREALTIME/./}; at+=($((e - s)))
        s=${EPOCHREALTIME/./}; "$2"; e=${EPOCHREALTIME/./}; bt+=($((e - s)))
    done
    echo "$(printf '%s\n' "${at[@]}" | median) $(printf '%s\n' "${bt[@]}" | median)"
}
key=000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f
iv=00000000000000000000000000000000
password=$(grep -o 'kSamplePassword\[\] = "[^"]*"' bench/bench_data.h | sed 's/.*= "//; s/"$//')
sizes=(1 10 100)

# The sample files. Zelvo.zlv: 1,000 folders of about 10 KiB (10 MiB), with the password. For each size
# N, the same text on both sides: sample-N.txt (LF line ends) for the editors and the bare text area, and
# one folder of it in N/Zelvo.zlv (with the password); small.zlv: one folder of 5 KiB.
"$bin/zelvo_bench_files" notebook "$work/Zelvo.zlv"
for size in "${sizes[@]}"; do
    mkdir -p "$work/$size"
    "$bin/zelvo_bench_files" text "$work/sample-$size.txt" $((size << 20))
    "$bin/zelvo_bench_files" folder "$work/$size/Zelvo.zlv" "$work/sample-$size.txt"
done
"$bin/zelvo_bench_files" text "$work/sample-small.txt" $((5 << 10))
"$bin/zelvo_bench_files" folder "$work/small.zlv" "$work/sample-small.txt"

# ---- 1. the engine, in one Google Benchmark binary
engine() {
    echo "== engine: key stream, notebook read and write, search (Google Benchmark, $runs repetitions)" >&2
    (cd "$work" && "$bin/zelvo_core_bench" --benchmark_repetitions="$runs" --benchmark_report_aggregates_only=true \
        --benchmark_format=csv 2>/dev/null) >"$work/core.csv"
    local m="in one process (Google Benchmark), the floor in the same binary; $runs repetitions, median"
    # time_ms NAME: the median real time of one benchmark, in milliseconds (with one repetition, its time)
    time_ms() {
        awk -F, -v m="\"$1_median\"" -v n="\"$1\"" '$1 == m { t = $3 } $1 == n && t == "" { one = $3 }
            END { print t != "" ? t : one }' "$work/core.csv"
    }
    local stream=$((64 << 20)) memcpy t r nb plain_read plain_write kind dir mode
    memcpy=$(time_ms stream/memcpy)
    for dir in encipher:1 decipher:0; do
        t=$(time_ms "stream/${dir%:*}/${dir#*:}")
        r=$(ratio "$memcpy" "$t")
        row "key stream, ${dir%:*} 64 MiB of lines, vs memcpy" "$(mb_s $stream "$t")" "$(mb_s $stream "$memcpy")" "$r" \
            "-" "-" "$m; every line one call"
    done
    nb=$(stat -c %s "$work/bench-files/locked.zlv")
    plain_read=$(time_ms notebook/plain_read)
    plain_write=$(time_ms notebook/plain_write/real_time)
    for kind in 0:"without password" 1:"with password"; do
        t=$(time_ms "notebook/read/${kind%%:*}")
        r=$(ratio "$plain_read" "$t")
        row "notebook read 10 MiB, 1,000 folders, ${kind#*:}, vs read() of the file (cached)" "$(mb_s "$nb" "$t")" \
            "$(mb_s "$nb" "$plain_read")" "$r" ">= 0.5" "$(meets "$r" ">=" 0.5)" "$m; from open to the folders in memory"
    done
    for kind in 0:"without password" 1:"with password"; do
        t=$(time_ms "notebook/write/${kind%%:*}/real_time")
        r=$(ratio "$plain_write" "$t")
        row "notebook write 10 MiB, ${kind#*:}, vs fsync'ed atomic write of the bytes" "$(mb_s "$nb" "$t")" \
            "$(mb_s "$nb" "$plain_write")" "$r" ">= 0.5" "$(meets "$r" ">=" 0.5)" \
            "$m; from the folders in memory to the folder fsync'ed after the rename"
    done
    for kind in 0:"without password" 1:"with password"; do
        t=$(time_ms "notebook/encode/${kind%%:*}")
        row "notebook encode 10 MiB (the bytes a save writes, not written), ${kind#*:}, vs memcpy" "$(mb_s "$nb" "$t")" \
            "$(mb_s $stream "$memcpy")" "$(ratio "$(awk -v b="$nb" -v t="$t" 'BEGIN { print b / t }')" \
            "$(awk -v b=$stream -v t="$memcpy" 'BEGIN { print b / t }')")" "-" "-" "$m"
    done
    local mm
    t=$(time_ms search/find_all_folders)
    mm=$(time_ms search/memmem)
    r=$(ratio "$mm" "$t")
    row "search all folders, whole words, any case, vs memmem" "$(mb_s "$nb" "$t")" "$(mb_s "$nb" "$mm")" "$r" ">= 0.5" \
        "$(meets "$r" ">=" 0.5)" "$m; the word in the folder searched last"
    mm=$(time_ms search/memmem_repetitive)
    for mode in 0:"any case" 1:"exact case"; do
        t=$(time_ms "search/repetitive/${mode%%:*}")
        r=$(ratio "$t" "$mm")
        row "search, 2,000 × a + ba in 4 MiB of a (no match), ${mode#*:}: time vs memmem" "$t ms" "$mm ms" "$r" "<= 10" \
            "$(meets "$r" "<=" 10)" "$m"
    done
    # The cipher in process, as openssl speed measures its own: the key stream against ChaCha20.
    local ossl
    ossl=$(openssl speed -evp chacha20 -bytes 65536 -seconds 2 2>/dev/null |
        awk '$1 ~ /^[Cc]ha[Cc]ha20/ { sub("k", "", $NF); print $NF * 1000 }' | tail -1)
    t=$(time_ms stream/encipher/1)
    row "key stream, encipher 64 MiB of lines, vs openssl speed -evp chacha20 (64 KiB blocks)" "$(mb_s $stream "$t")" \
        "$(awk -v b="$ossl" 'BEGIN { printf "%.0f MB/s", b / 1e6 }')" \
        "$(awk -v b="$ossl" -v t="$t" -v n=$stream 'BEGIN { printf "%.3f", n / (t / 1000) / b }')" "-" "-" \
        "$m; openssl: its own 2 s loop"

    # The key stream as a whole process, against openssl enc -chacha20 of the same bytes
    echo "== key stream against openssl enc -chacha20 (whole processes, $runs runs each)" >&2
    "$bin/zelvo_bench_files" lines "$work/lines.txt" $stream
    cat "$work/lines.txt" >/dev/null
    z_encipher() { "$bin/zelvo_bench_files" encipher "$work/lines.txt" /dev/null; }
    o_encipher() { openssl enc -chacha20 -K $key -iv $iv -in "$work/lines.txt" -out /dev/null; }
    local z o
    read -r z o <<<"$(pair_medians z_encipher o_encipher)"
    r=$(ratio "$o" "$z")
    row "key stream process, 64 MiB, vs openssl enc -chacha20" "$(mb_s $stream $((z / 1000)))" \
        "$(mb_s $stream $((o / 1000)))" "$r" ">= 1" "$(meets "$r" ">=" 1)" \
        "whole processes from exec to exit, alternately, the file cached, output /dev/null; $runs runs, median"
}

# ---- 2. start-up on an X desktop, against a bare text area and real editors
# The desktop of the end-to-end tests (tests/e2e/desktop.py): Xvfb on a free display, openbox, trayer, a
# session bus.
desktop() {
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$work/display" >"$work/xvfb.log" 2>&1 &
    pids+=($!)
    for _ in $(seq 300); do [ -s "$work/display" ] && break; sleep 0.05; done
    [ -s "$work/display" ] || { echo "run-bench.sh: Xvfb did not start" >&2; exit 1; }
    local display
    display=:$(tr -d '\n' <"$work/display")
    DISPLAY=$display openbox --sm-disable >"$work/openbox.log" 2>&1 &
    pids+=($!)
    DISPLAY=$display trayer --edge bottom --align right --widthtype request --height 32 --SetDockType true \
        --transparent false --expand true --tint 0x808080 >"$work/trayer.log" 2>&1 &
    pids+=($!)
    for _ in $(seq 200); do DISPLAY=$display xdotool search --classname trayer >/dev/null 2>&1 && break; sleep 0.05; done
    # A desktop session has its message bus; without one, Qt's and GTK's D-Bus clients would start one each.
    eval "$(DISPLAY=$display dbus-launch --sh-syntax)"
    pids+=("$DBUS_SESSION_BUS_PID")
    sleep 0.5
    export DISPLAY=$display QT_QPA_PLATFORM=xcb
}

# ZELVO_BENCH_EDITORS: the editors to start beside Zelvo (a list of names; "none" for none)
read -r -a editors <<<"${ZELVO_BENCH_EDITORS:-mousepad gedit featherpad}"
[ "${editors[*]}" != none ] || editors=()
startup() {
    echo "== start-up on X (Xvfb + openbox; $runs runs each, $large at 100 MiB; the editors at 100 MiB take minutes)" >&2
    desktop
    local run=$work/run
    # fresh [FILE...]: new, empty folders for one start (home, runtime, the program's folder with FILEs)
    fresh() {
        rm -rf "$run"; mkdir -p "$run/home" "$run/runtime" "$run/app"; chmod 700 "$run/runtime"
        [ $# -eq 0 ] || cp "$@" "$run/app/"
    }
    # probe CASE ARGS...: one start; appends "startup_ms rss_kb prompt_at_ms idle_ms" to $work/CASE, or
    # notes in $work/CASE.timeout that it took longer than the probe waits
    probe() {
        local case=$1 rc=0; shift
        HOME=$run/home XDG_RUNTIME_DIR=$run/runtime XDG_CONFIG_HOME=$run/home/.config \
            "$bin/zelvo_startup_probe" "$@" >"$run/out" 2>"$run/err" || rc=$?
        if [ $rc -eq 3 ]; then
            sed 's/timeout=//' "$run/out" >"$work/$case.timeout"
            return 0
        fi
        [ $rc -eq 0 ] || { echo "probe $case:" >&2; cat "$run/err" >&2; return 1; }
        sed -E 's/startup_ms=([0-9.]+) prompt_ms=[0-9.]+ rss_kb=([0-9]+) prompt_at_ms=([0-9.]+) idle_ms=([0-9.]+)/\1 \2 \3 \4/' \
            "$run/out" >>"$work/$case"
    }
    local zelvo=$root/$build/src/app/zelvo
    # The program and its sound plugin (loaded from the program's folder when a sound is played).
    local program=("$zelvo" "$root/$build/src/app/zelvo-sound.so")
    # zelvo_with SIZE: one start of Zelvo over the one-folder notebook of SIZE MiB, the password typed
    zelvo_with() {
        fresh "${program[@]}" "$work/$1/Zelvo.zlv"
        probe "zelvo$1" --title "Zelvo for Windows" --band --prompt "Zelvo for windows" --password "$password" -- "$run/app/zelvo"
    }
    bare_with() { fresh; probe "bare$1" --title "Minimal Qt window" --band -- "$bin/zelvo_minimal_window" "$work/sample-$1.txt"; }
    # editor_with EDITOR SIZE: one start of the editor over the same text
    editor_with() {
        fresh; probe "$1$2" --title "sample-$2.txt" --band --timeout 240 -- "$1" "$work/sample-$2.txt"
    }
    local i e size
    for ((i = 0; i < runs; i++)); do
        fresh; probe minimal --title "Minimal Qt window" --band -- "$bin/zelvo_minimal_window"
        fresh "${program[@]}"; probe empty --title "Zelvo for Windows" -- "$run/app/zelvo"
        for size in 1 10; do
            zelvo_with $size
            bare_with $size
            for e in "${editors[@]}"; do editor_with "$e" $size; done
        done
    done
    for ((i = 0; i < large; i++)); do
        zelvo_with 100
        bare_with 100
        for e in "${editors[@]}"; do editor_with "$e" 100; done
    done
    # col CASE N: the median of column N of the case's runs; "" when it timed out
    col() { [ -f "$work/$1.timeout" ] || awk -v c="$2" '{ print $c }' "$work/$1" | median; }
    # shown CASE N UNIT: the median with its unit, or "> T s" when the case timed out
    shown() { if [ -f "$work/$1.timeout" ]; then echo "> $(cat "$work/$1.timeout") s"; else echo "$(col "$1" "$2") $3"; fi; }
    local m_from="from outside, on Xvfb + openbox + trayer, each start with a new home"
    local m_paint="from exec to the window's middle band showing text (X screenshots polled every 0.5 ms; typing the password not counted); $m_from"
    local m_idle="from exec until the process last used the processor before 300 ms without (its CPU time in /proc; typing the password not counted); $m_from"
    local m_peak="the process's VmHWM once it is idle; $m_from"
    local n="$runs runs, median" nl="$runs runs ($large at 100 MiB), median"
    local min_ms t r z b
    min_ms=$(col minimal 1)
    t=$(col empty 1)
    r=$(ratio "$t" "$min_ms")
    row "start-up to text painted, empty notebook, vs minimal Qt window (one label)" "$t ms" "$min_ms ms" "$r" "<= 1.15" \
        "$(meets "$r" "<=" 1.15)" "$m_paint (the label's text for the window); alternately; $n"
    row "one 10 MiB folder: the password prompt shown after start, vs the empty notebook's window" "$(col zelvo10 3) ms" \
        "$t ms" "$(ratio "$(col zelvo10 3)" "$t")" "-" "-" "from exec to the prompt mapped; $m_from; $n"
    # The three figures of one start against each baseline: real editors opening the same text, and a bare
    # QPlainTextEdit that reads the file in one go (a floor, not a rival: it has nothing a notes program has).
    local figure c what limit
    for size in "${sizes[@]}"; do
        for figure in 1:"start-up to text painted":"$m_paint":ms 4:"start-up until idle":"$m_idle":ms \
            2:"peak memory":"$m_peak":KiB; do
            IFS=: read -r c what m unit <<<"$figure"
            z=$(col "zelvo$size" "$c")
            grow "$what:zelvo" "$what, Zelvo (one folder, with password)" "$size" "$z" "$unit"
            for e in "${editors[@]}" bare; do
                b=$(col "$e$size" "$c")
                local label=$e
                [ $e = bare ] && label="a bare QPlainTextEdit (the floor: it reads the file in one go)"
                grow "$what:$e" "$what, $label" "$size" "$b" "$unit"
                r=$(ratio "$z" "$b")
                limit=-
                [ "$c:$e:$size" = "1:mousepad:10" ] && limit=1
                [ "$c" = 2 ] && [ $e = bare ] && limit=1.1
                row "$what, one $size MiB folder with password, vs $label, the same text" \
                    "$(shown "zelvo$size" "$c" "$unit")" "$(shown "$e$size" "$c" "$unit")" "$r" \
                    "$([ $limit = - ] && echo - || echo "<= $limit")" "$([ $limit = - ] && echo - || meets "$r" "<=" "$limit")" \
                    "$m; $([ $size = 100 ] && echo "$nl" || echo "$n"), each round Zelvo, then the floor, then the editors"
            done
        done
    done
    for c in empty "${editors[@]/%/10}"; do
        what="the empty notebook"
        [ $c = empty ] || what="${c%10} over 10 MiB"
        row "peak memory, $what, vs minimal Qt window" "$(shown $c 2 KiB)" "$(col minimal 2) KiB" \
            "$(ratio "$(col $c 2)" "$(col minimal 2)")" "-" "-" "$m_peak; $n"
    done
}

# ---- 3. zelvo-cli: export against openssl enc -d -chacha20 of the same file, list and export memory
cli() {
    echo "== zelvo-cli export against openssl enc -d -chacha20, list and export memory (whole processes, $runs runs each)" >&2
    local m_time="whole processes from exec to exit, alternately, started by this script (no shell between), the file cached, output /dev/null; $runs runs, median"
    local m_peak="peak RSS of the whole process (/usr/bin/time %M), the password on standard input; $runs runs, median"
    local file z o r shape
    # peak_kib COMMAND: peak KiB of one run of the shell command
    peak_kib() { /usr/bin/time -f "%M" -o "$work/peak" sh -c "$1" >/dev/null 2>&1; cat "$work/peak"; }
    peaks() { local v=(); for ((i = 0; i < runs; i++)); do v+=("$(peak_kib "$1")"); done; printf '%s\n' "${v[@]}" | median; }
    z_export() { "$cli" --password-stdin export "$file" <"$work/password" >/dev/null; }
    z_list() { "$cli" --password-stdin list "$file" <"$work/password" >/dev/null; }
    o_export() { openssl enc -d -chacha20 -K $key -iv $iv -in "$file" -out /dev/null; }
    printf '%s\n' "$password" >"$work/password"
    for shape in "Zelvo.zlv:1,000 folders of 10 KiB" "1/Zelvo.zlv:one 1 MiB folder" "10/Zelvo.zlv:one 10 MiB folder" \
        "100/Zelvo.zlv:one 100 MiB folder"; do
        file=$work/${shape%%:*}
        cat "$file" >/dev/null
        read -r z o <<<"$(pair_medians z_export o_export)"
        r=$(ratio "$z" "$o")
        row "zelvo-cli export, ${shape#*:} with password: time vs openssl enc -d -chacha20 of the file" "$(ms "$z")" \
            "$(ms "$o")" "$r" "<= 1" "$(meets "$r" "<=" 1)" "$m_time"
        local zl ol
        read -r zl ol <<<"$(pair_medians z_list o_export)"
        row "zelvo-cli list, ${shape#*:} with password: time vs openssl enc -d -chacha20 of the file" "$(ms "$zl")" \
            "$(ms "$ol")" "$(ratio "$zl" "$ol")" "-" "-" "$m_time"
        case $shape in */Zelvo.zlv:one*)
            local size=${shape%%/*}
            grow "export:zelvo" "zelvo-cli export, Zelvo (one folder)" "$size" "$(awk -v t="$z" 'BEGIN { print t / 1000 }')" ms
            grow "export:openssl" "zelvo-cli export, openssl enc -d of the file" "$size" "$(awk -v t="$o" 'BEGIN { print t / 1000 }')" ms
            grow "export:list" "zelvo-cli list, Zelvo (one folder)" "$size" "$(awk -v t="$zl" 'BEGIN { print t / 1000 }')" ms
            ;;
        esac
    done
    # Peak memory against the file's size. The fixed amount is the same command's peak over a notebook of
    # one 5 KiB folder in the same run; the ratio is what the file adds over it, to the file's size.
    local cmd fixed peak bytes
    for cmd in list export; do
        fixed=$(peaks "'$cli' --password-stdin $cmd '$work/small.zlv' <'$work/password'")
        for shape in "Zelvo.zlv:1,000 folders of 10 KiB" "1/Zelvo.zlv:one 1 MiB folder" "10/Zelvo.zlv:one 10 MiB folder" \
            "100/Zelvo.zlv:one 100 MiB folder"; do
            file=$work/${shape%%:*}
            bytes=$(($(stat -c %s "$file") / 1024))
            case $shape in */Zelvo.zlv:one*) [ $cmd = export ] || grow "file size" "the notebook file's size" "${shape%%/*}" "$bytes" KiB ;; esac
            peak=$(peaks "'$cli' --password-stdin $cmd '$file' <'$work/password'")
            r=$(ratio $((peak - fixed)) "$bytes")
            row "zelvo-cli $cmd, ${shape#*:}: peak RSS above a 5 KiB notebook's ($fixed KiB), vs the file's size" \
                "$peak KiB" "$bytes KiB" "$r" "<= 1" "$(meets "$r" "<=" 1)" "$m_peak"
            case $shape in */Zelvo.zlv:one*)
                grow "$cmd memory:zelvo" "zelvo-cli $cmd, peak memory" "${shape%%/*}" "$peak" KiB
                ;;
            esac
        done
    done
    local o_m
    file=$work/Zelvo.zlv
    o_m=$(peaks "openssl enc -d -chacha20 -K $key -iv $iv -in '$file' -out /dev/null")
    z=$(peaks "'$cli' --password-stdin export '$file' <'$work/password'")
    row "zelvo-cli export, 1,000 folders of 10 KiB with password: peak RSS vs openssl enc -d -chacha20 of the file" \
        "$z KiB" "$o_m KiB" "$(ratio "$z" "$o_m")" "-" "-" "$m_peak"

    # Unlocking the strong format beside the legacy one: zelvo-cli list of the same 10 MiB notebook
    echo "== unlock, strong format against legacy (zelvo-cli list, whole processes, $runs runs each)" >&2
    cp "$work/Zelvo.zlv" "$work/strong.zlv"
    printf '%s\n%s\n' "$password" "$password" | "$cli" --password-stdin passwd --strong --force "$work/strong.zlv" >/dev/null
    # unlock FILE: "seconds peak-KiB" of one list
    unlock() { /usr/bin/time -f "%e %M" "$cli" --password-stdin list "$1" <"$work/password" 2>&1 >/dev/null | tail -n 1; }
    local st=() sm=() lt=() lm=() t mm
    for ((i = 0; i < runs; i++)); do
        read -r t mm <<<"$(unlock "$work/strong.zlv")"; st+=("$t"); sm+=("$mm")
        read -r t mm <<<"$(unlock "$work/Zelvo.zlv")"; lt+=("$t"); lm+=("$mm")
    done
    local s_t l_t s_m l_m
    s_t=$(printf '%s\n' "${st[@]}" | median); l_t=$(printf '%s\n' "${lt[@]}" | median)
    s_m=$(printf '%s\n' "${sm[@]}" | median); l_m=$(printf '%s\n' "${lm[@]}" | median)
    local m_unlock="whole processes (/usr/bin/time: elapsed and peak RSS), the two formats alternately; $runs runs, median"
    row "unlock (zelvo-cli list), 10 MiB notebook: strong format (Argon2id 256 MiB, 3 passes) vs legacy, time" \
        "$s_t s" "$l_t s" "$(ratio "$s_t" "$l_t")" "0.3 to 1 s" \
        "$(awk -v t="$s_t" 'BEGIN { print (t >= 0.3 && t <= 1) ? "yes" : "no" }')" "$m_unlock"
    row "unlock (zelvo-cli list), 10 MiB notebook: strong format vs legacy, peak RSS" "$s_m KiB" "$l_m KiB" \
        "$(ratio "$s_m" "$l_m")" "-" "-" "$m_unlock"
}

# ---- 4. typing and switching in the window (offscreen, same process)
typing() {
    echo "== typing and switching folders (offscreen)" >&2
    QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=$work TMPDIR=$work "$bin/zelvo_typing_bench" 2>/dev/null >"$work/typing.txt"
    local f=$work/typing.txt t n r
    local m="offscreen, in one process with the baseline, alternately: each key pressed and released, then the event loop run (layout and painting); 7 runs, median"
    # The switching baseline here is one bare text area refilled (setPlainText) at each switch, a floor no
    # editor that keeps its pages would pick; the window bench's rows against two kept ones are the rival.
    for t in typing_5MiB:"typing 1,000 characters, 5 MiB folder, vs bare QPlainTextEdit" \
        switching_5MiB:"switching between two 5 MiB folders, 10 times, vs one bare QPlainTextEdit refilled at each switch (a floor; see the rows against two kept ones)"; do
        n=${t%%:*}
        r=$(field "$f" "$n" ratio)
        row "${t#*:}" "$(field "$f" "$n" zelvo_ms) ms" "$(field "$f" "$n" bare_ms) ms" "$r" "<= 1.1" \
            "$(meets "$r" "<=" 1.1)" "$m"
    done
    r=$(ratio "$(field "$f" typing_5MiB zelvo_ms)" "$(field "$f" typing_5KiB zelvo_ms)")
    row "typing 1,000 characters: 5 MiB folder vs 5 KiB folder" "$(field "$f" typing_5MiB zelvo_ms) ms" \
        "$(field "$f" typing_5KiB zelvo_ms) ms" "$r" "<= 1.1" "$(meets "$r" "<=" 1.1)" "$m"
}

# ---- 5. switching, Save, Find Next and the folder list in the window (offscreen, same process)
window() {
    echo "== switching, Save, Find Next, the folder list (offscreen; 1, 10, 100 MiB)" >&2
    # The window's notebooks in $work, on the same disk as the floors of a save below.
    (cd "$work" && QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=$work TMPDIR=$work "$bin/zelvo_window_bench" "$runs" 2>/dev/null) \
        >"$work/window.txt"
    # The floors of a save, in the same run on the same disk: dd conv=fsync of a file of the size Save
    # writes (started by this script, timed by the shell's clock), and the atomic write of its bytes from
    # memory (temporary file, fsync, rename, fsync of the folder; timed inside the writer).
    local size i s e dd at
    mkdir -p "$work/floor"
    for size in "${sizes[@]}"; do
        dd=() at=()
        cat "$work/$size/Zelvo.zlv" >/dev/null
        for ((i = 0; i < runs; i++)); do
            s=${EPOCHREALTIME/./}
            dd if="$work/$size/Zelvo.zlv" of="$work/floor/dd.zlv" bs=4M conv=fsync status=none
            e=${EPOCHREALTIME/./}
            dd+=("$(awk -v t=$((e - s)) 'BEGIN { printf "%.3f", t / 1000 }')")
            at+=("$("$bin/zelvo_bench_files" atomic "$work/$size/Zelvo.zlv" "$work/floor/atomic.zlv")")
        done
        printf '%s\n' "${dd[@]}" | median >"$work/floor/dd-$size"
        printf '%s\n' "${at[@]}" | median >"$work/floor/atomic-$size"
    done
    local f=$work/window.txt n r z b
    local m="offscreen, in one process with the baseline, alternately; $runs runs, median"
    for size in "${sizes[@]}"; do
        n=switch_back_${size}MiB; r=$(field "$f" $n ratio)
        row "back to a kept ${size} MiB folder, vs back to a 5 KiB folder" "$(field "$f" $n zelvo_ms) ms" \
            "$(field "$f" $n base_ms) ms" "$r" "<= 2" "$(meets "$r" "<=" 2)" "$m; from the key in the folder list to the event loop idle"
        grow "back to a kept folder:zelvo" "back to a kept folder, Zelvo" "$size" "$(field "$f" $n zelvo_ms)" ms
        # The rival: two bare text areas holding the same texts in one window, swapped by hide and show, as an
        # editor that keeps every page it opened goes back to one.
        n=switch_back_vs_swap_${size}MiB; b=$(field "$f" $n base_ms)
        if [ -n "$b" ]; then
            row "back to a kept ${size} MiB folder, vs two kept QPlainTextEdits of the same texts swapped by hide and show" \
                "$(field "$f" $n zelvo_ms) ms" "$b ms" "$(field "$f" $n ratio)" "-" "-" \
                "$m; from the key in the folder list (the swap: from hide and show) to the event loop idle"
            grow "back to a kept folder:swap" "back to a kept folder, two QPlainTextEdits swapped by hide and show" "$size" "$b" ms
        fi
        n=switch_away_${size}MiB; r=$(field "$f" $n ratio)
        row "away from an unedited ${size} MiB folder, vs away from a 5 KiB folder" "$(field "$f" $n zelvo_ms) ms" \
            "$(field "$f" $n base_ms) ms" "$r" "<= 1.2" "$(meets "$r" "<=" 1.2)" "$m; from the key in the folder list to the event loop idle"
        grow "away from a folder:zelvo" "away from an unedited folder, Zelvo" "$size" "$(field "$f" $n zelvo_ms)" ms
        n=save_${size}MiB; z=$(field "$f" $n zelvo_ms)
        for b in dd:"dd conv=fsync of a file of its size, started outside any wrapper" \
            atomic:"an atomic write of its bytes (temporary file, fsync, rename, fsync of the folder)"; do
            local floor
            floor=$(cat "$work/floor/${b%%:*}-$size")
            r=$(ratio "$floor" "$z")
            row "Save, unedited ${size} MiB folder: speed vs ${b#*:}" "$z ms" "$floor ms" "$r" ">= 0.7" "$(meets "$r" ">=" 0.7)" \
                "Save: from the click to its return (the file replaced), in the window's process; the floor: $runs runs after the window's, in the same run on the same disk; median"
            grow "save:${b%%:*}" "Save, the floor: ${b%%:*}" "$size" "$floor" ms
        done
        grow "save:zelvo" "Save, Zelvo" "$size" "$z" ms
        # Save after an edit: a key typed, then Ctrl+S, until the notebook's inode is new (the file replaced),
        # the window's event loop running meanwhile; its floor in the same process after each run is the
        # atomic write of the bytes saved, and dd conv=fsync is the one measured outside above.
        n=save_edited_${size}MiB; z=$(field "$f" $n zelvo_ms)
        if [ -n "$z" ]; then
            local m_edit="from Ctrl+S (after one key typed) to the file replaced (its inode polled, the event loop running)"
            r=$(ratio "$(field "$f" $n base_ms)" "$z")
            row "Save after an edit, ${size} MiB folder: speed vs an atomic write of the same bytes (temporary file, fsync, rename, fsync of the folder)" \
                "$z ms" "$(field "$f" $n base_ms) ms" "$r" ">= 0.7" "$(meets "$r" ">=" 0.7)" \
                "$m_edit; the floor from memory in the same process after each save; $runs runs, median"
            floor=$(cat "$work/floor/dd-$size")
            r=$(ratio "$floor" "$z")
            row "Save after an edit, ${size} MiB folder: speed vs dd conv=fsync of a file of its size, started outside any wrapper" \
                "$z ms" "$floor ms" "$r" ">= 0.7" "$(meets "$r" ">=" 0.7)" \
                "$m_edit; dd: $runs runs after the window's, in the same run on the same disk; median"
            n=save_edited_${size}MiB_window_thread
            row "Save after an edit, ${size} MiB folder: the window's thread taken, vs the whole save" \
                "$(field "$f" $n zelvo_ms) ms" "$(field "$f" $n base_ms) ms" "$(field "$f" $n ratio)" "-" "-" \
                "from Ctrl+S to the key's handling returned, vs to the file replaced; $runs runs, median"
            grow "save after an edit:zelvo" "Save after an edit, Zelvo" "$size" "$z" ms
            grow "save after an edit:atomic" "Save after an edit, the atomic write of the same bytes" "$size" \
                "$(field "$f" save_edited_${size}MiB base_ms)" ms
        fi
        n=find_next_${size}MiB; r=$(field "$f" $n ratio)
        row "Find Next, no match, ${size} MiB folder, until the message shows, vs the engine's search" \
            "$(field "$f" $n zelvo_ms) ms" "$(field "$f" $n base_ms) ms" "$r" "<= 2" "$(meets "$r" "<=" 2)" \
            "$m; from the call to the message box shown"
        grow "find next:zelvo" "Find Next, no match, Zelvo" "$size" "$(field "$f" $n zelvo_ms)" ms
        grow "find next:engine" "Find Next, the engine's search alone" "$size" "$(field "$f" $n base_ms)" ms
    done
    local count
    for count in 10000 100000; do
        n=folder_list_$count; r=$(field "$f" $n ratio)
        row "opening the folder list, $count folders, vs 100 folders" "$(field "$f" $n zelvo_ms) ms" \
            "$(field "$f" $n base_ms) ms" "$r" "<= 3" "$(meets "$r" "<=" 3)" "$m; from showPopup to the event loop idle"
    done
}

# ---- 6. a folder of one very long line (offscreen, same process)
longline() {
    echo "== one very long line (offscreen; 1, 10 MiB, with and without spaces)" >&2
    QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=$work "$bin/zelvo_long_line_bench" "$runs" 2>/dev/null >"$work/long_line.txt"
    local f=$work/long_line.txt size kind k line n at z b piece what
    local m="offscreen, in one process with the baseline; $runs runs, median"
    for size in 1 10; do
        for kind in spaces:"with spaces" nospaces:"without spaces"; do
            k=${size}MiB_${kind%%:*}
            line="one ${size} MiB line ${kind#*:}"
            n=open_$k
            row "opening a folder of $line: time vs a bare QPlainTextEdit with the line in one block" \
                "$(field "$f" $n zelvo_ms) ms" "$(field "$f" $n base_ms) ms" "$(field "$f" $n ratio)" "-" "-" "$m"
            for at in start middle; do
                n=key_${at}_$k; z=$(field "$f" $n zelvo_ms)
                row "a keystroke at the $at of $line: time vs a bare QPlainTextEdit (one block, at the start)" \
                    "$z ms" "$(field "$f" $n base_ms) ms" "$(field "$f" $n ratio)" "<= 100 ms" "$(meets "$z" "<=" 100)" "$m"
            done
            n=own_layout_floor_$k
            row "$line: the block's QTextLayout to its first line (what a layout of our own would redo) vs a keystroke in one block" \
                "$(field "$f" $n zelvo_ms) ms" "$(field "$f" $n base_ms) ms" "$(field "$f" $n ratio)" "-" "-" "$m"
        done
    done
    for piece in 1024 4096 16384; do
        for what in open:"opening" key:"a keystroke at the start of"; do
            z=$(field "$f" ${what%%:*}_piece_${piece}_10MiB_nospaces zelvo_ms)
            [ "${what%%:*}" = open ] && b=$(field "$f" open_10MiB_nospaces base_ms) || b=$(field "$f" key_start_10MiB_nospaces base_ms)
            row "${what#*:} one 10 MiB line without spaces held as lines of $piece characters (bare QPlainTextEdit), vs in one block" \
                "$z ms" "$b ms" "$(ratio "$z" "$b")" "-" "-" "$m"
        done
    done
}

for part in engine startup cli typing window longline; do
    if wanted $part; then $part; fi
done

# ---- the tables
# The growth table: a figure's value at 1, 10 and 100 MiB, the factors from one size to the next (10 when
# it grows as the size does, 1 when flat), and the slope of log(value) over log(size) from 10 to 100 MiB,
# where a fixed cost (a process's start, a window's frame) weighs least: 0 is flat, 1 linear.
growth_table() {
    awk -F'\t' '
        { key[$1] = $2; unit[$1] = $5; v[$1, $3] = $4; if (!($1 in seen)) { seen[$1] = 1; order[++n] = $1 } }
        function show(k, s) { return ((k, s) in v) && v[k, s] != "" ? v[k, s] " " unit[k] : "-" }
        function factor(k, a, b) { return v[k, a] + 0 > 0 && v[k, b] + 0 > 0 ? sprintf("× %.2f", v[k, b] / v[k, a]) : "-" }
        END {
            print "| figure | 1 MiB | 10 MiB | 100 MiB | 1 → 10 MiB | 10 → 100 MiB | growth (slope, 10 → 100 MiB) |"
            print "|---|---|---|---|---|---|---|"
            for (i = 1; i <= n; i++) {
                k = order[i]; a = v[k, 10]; c = v[k, 100]; how = "-"
                if (a + 0 > 0 && c + 0 > 0) {
                    slope = log(c / a) / log(10)
                    how = slope < 0.3 ? "flat" : slope < 0.7 ? "between" : slope < 1.3 ? "linear" : "faster than linear"
                    how = sprintf("%s (%.2f)", how, slope)
                }
                printf "| %s | %s | %s | %s | %s | %s | %s |\n", key[k], show(k, 1), show(k, 10), show(k, 100),
                    factor(k, 1, 10), factor(k, 10, 100), how
            }
        }' "$work/growth.tsv"
}

# The plot: every growth figure divided by its value at 1 MiB, on log scales, beside the lines of flat and
# of linear growth; one panel for the start-ups, the window, zelvo-cli and memory. Zelvo's lines are thick.
growth_plot() {
    command -v gnuplot >/dev/null || { echo "run-bench.sh: gnuplot is not installed, no plot" >&2; return 0; }
    local panel file plots=() clauses
    for panel in "start-up, from outside on X" "the window (offscreen)" "zelvo-cli" "peak memory"; do
        file=$work/growth-${#plots[@]}.dat
        # panel_of KEY UNIT: the panel a figure is drawn in
        awk -F'\t' -v p="$panel" '
            function panel_of(k, u) {
                if (u == "KiB") return "peak memory"
                if (k ~ /^start-up/) return "start-up, from outside on X"
                if (k ~ /^export/) return "zelvo-cli"
                return "the window (offscreen)"
            }
            panel_of($1, $5) == p { v[$1, $3] = $4; label[$1] = $2; if (!($1 in seen)) { seen[$1] = 1; order[++n] = $1 } }
            END {
                for (i = 1; i <= n; i++) {
                    k = order[i]; a = v[k, 1]
                    if (!(a + 0 > 0)) continue
                    printf "# %s\n", label[k]
                    for (s = 1; s <= 100; s *= 10) if (v[k, s] + 0 > 0) printf "%d %g\n", s, v[k, s] / a
                    printf "\n\n"
                }
            }' "$work/growth.tsv" >"$file"
        clauses=$(awk -v f="$file" '
            /^# / { label = substr($0, 3); gsub(/"/, "", label); zelvo = tolower(label) ~ /zelvo/
                printf ", \\\n    \"%s\" index %d using 1:2 with linespoints lw %s dt %d pt %d title \"%s\"", f, n, zelvo ? 4 : 1.5,
                    zelvo ? 1 : n % 4 + 2, n % 12 + 1, label; n++ }' "$file")
        [ -n "$clauses" ] || continue
        plots+=("set title '$panel'
plot x title 'linear' lw 2 dt 2 lc rgb '#999999', 1 title 'flat' lw 2 dt 3 lc rgb '#999999'$clauses")
    done
    [ ${#plots[@]} -gt 0 ] || return 0
    local rows=$(((${#plots[@]} + 1) / 2))
    gnuplot <<EOF
set terminal pngcairo size 2000,$((100 + 700 * rows)) font "DejaVu Sans,10"
set output "$out/growth.png"
set multiplot layout $rows,2 title "How each figure grows with the size (its value over its value at 1 MiB); $started, commit $commit"
set logscale xy
set xrange [0.8:130]
set yrange [0.1:1000]
set xtics ("1 MiB" 1, "10 MiB" 10, "100 MiB" 100)
set ylabel "times the value at 1 MiB"
set key below Left reverse font ",9" maxrows 8
set grid
$(printf '%s\n' "${plots[@]}")
unset multiplot
EOF
    echo "== the plot: $out/growth.png" >&2
}

{
    echo
    echo "Zelvo benchmarks: $(nproc) cores ($(grep -m1 'model name' /proc/cpuinfo | sed 's/.*: //')), median of $runs runs"
    echo "Started $started on commit $commit; load average $load_before at the start, $(cut -d' ' -f1-3 /proc/loadavg) at the end"
    echo
    echo "| figure | Zelvo | baseline | ratio | target | met | method |"
    echo "|---|---|---|---|---|---|---|"
    for r in "${rows[@]}"; do
        IFS='|' read -r a b c d e f g <<<"$r"
        echo "| $a | $b | $c | $d | $e | $f | $g |"
    done
    if [ -s "$work/growth.tsv" ]; then
        echo
        echo "Growth: each figure at 1, 10 and 100 MiB, from the rows above"
        echo
        growth_table
    fi
} | tee "$out/table.md"
cp "$work/growth.tsv" "$out/growth.tsv"
rm -rf "$out/runs"
mkdir -p "$out/runs"
find "$work" -maxdepth 1 -type f ! -name '*.zlv' ! -name '*.txt' -exec cp {} "$out/runs/" \;
cp "$work"/*.txt "$out/runs/" 2>/dev/null || true
rm -f "$out/runs/"sample-*.txt "$out/runs/lines.txt" "$out/runs/password"
growth_plot
