#!/usr/bin/env bash
# orvandel-cli --merge over 1 000 000 records (by default) of
# --format json --counts, page-cached, on one core: with --total-only (the
# records read and added) and without (each file's record also made again
# and written). Prints the processor, the records' mean length, and the
# records per second of the best of three runs of each, by the clock and by
# the processor time used (the fairer one on a machine that others share),
# against the goal of 200 000.
# Usage: bench/merge_bench.sh [build folder, default build]
# ORVANDEL_BENCH_RECORDS sets the number of records, a multiple of 100 000.
# The records are made in ${TMPDIR:-/tmp}/orvandel-merge-bench and removed
# at the end; with ORVANDEL_BENCH_KEEP=1 they stay for the next run.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
cli=$build/cli/orvandel-cli
[ -x "$cli" ] || { echo "no $cli: build it first" >&2; exit 1; }
records=${ORVANDEL_BENCH_RECORDS:-1000000}
(( records % 100000 == 0 && records > 0 )) || { echo "ORVANDEL_BENCH_RECORDS: a multiple of 100000" >&2; exit 2; }

dir=${TMPDIR:-/tmp}/orvandel-merge-bench
[ "${ORVANDEL_BENCH_KEEP:-0}" = 1 ] || trap 'rm -rf "$dir"' EXIT
part=$dir/part.jsonl  # 100 000 records; the merge reads it as often as needed
if [ "$(wc -l 2>/dev/null < "$part")" != 100000 ]; then
    rm -rf "$dir" && mkdir -p "$dir/files"
    # 1000 files of 4 KiB, from text to random bytes, as a corpus's parts hold
    # them; their records a hundred times over.
    python3 - "$dir/files" <<'PY'
import os, random, sys
random.seed(1)
for i in range(1000):
    values = 2 + i * 254 // 999
    with open(os.path.join(sys.argv[1], f"sample-{i:04d}.bin"), "wb") as f:
        f.write(bytes(random.randrange(values) for _ in range(4096)))
PY
    "$cli" --format json --counts "$dir"/files/* > "$dir/thousand.jsonl"
    for _ in $(seq 100); do cat "$dir/thousand.jsonl"; done > "$part"
fi
inputs=()
for _ in $(seq $((records / 100000))); do inputs+=("$part"); done
cat "$part" > /dev/null  # into the page cache

echo "processor: $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1), one core"
echo "records: $records, $(( $(wc -c < "$part") / 100000 )) bytes each on average"
pin=()
command -v taskset > /dev/null && pin=(taskset -c 0)
for mode in --total-only --total; do
    best="" cpu=""
    for _ in 1 2 3; do
        args=(--merge --format json)
        [ "$mode" = --total-only ] && args+=(--total-only)
        out=$( { /usr/bin/env time -f '%e %U %S' "${pin[@]}" "$cli" "${args[@]}" "${inputs[@]}" > /dev/null; } 2>&1 |
               tail -n 1)
        read -r real user sys <<< "$out"
        if [ -z "$best" ] || awk -v a="$real" -v b="$best" 'BEGIN { exit !(a < b) }'; then
            best=$real cpu=$(awk -v u="$user" -v s="$sys" 'BEGIN { print u + s }')
        fi
    done
    awk -v n="$records" -v s="$best" -v c="$cpu" -v m="$mode" 'BEGIN {
        rate = s > 0 ? n / s : 0
        cpuRate = c > 0 ? n / c : 0
        label = m == "--total-only" ? "--merge --total-only" : "--merge (records and total)"
        printf "%-28s %6.2f s  %8.0f records/s (%.2f x the goal of 200000); processor time %.2f s: %8.0f records/s (%.2f x)\n",
               label, s, rate, rate / 200000, c, cpuRate, cpuRate / 200000 }'
done
