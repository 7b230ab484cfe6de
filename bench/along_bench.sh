#!/usr/bin/env bash
# What the figures along a file cost on every core: orvandel-cli on one
# page-cached 1 GiB file, plain and with --profile 4096, --regions, --order
# and all three, at -j 1, 2 and all cores. Prints the processor, the best of
# five runs of each by the clock, each one's ratio to the plain run at the
# same -j (the goal: at most 1.5 at all cores), and whether each writes at
# -j N what it writes at -j 1, byte for byte.
# Usage: bench/along_bench.sh [build folder, default build]
# The file (random bytes, then text, then zeros) is made in
# ${TMPDIR:-/tmp}/orvandel-along-bench and removed at the end; with
# ORVANDEL_BENCH_KEEP=1 it stays for the next run.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
cli=$build/cli/orvandel-cli
[ -x "$cli" ] || { echo "no $cli: build it first" >&2; exit 1; }

dir=${TMPDIR:-/tmp}/orvandel-along-bench
[ "${ORVANDEL_BENCH_KEEP:-0}" = 1 ] || trap 'rm -rf "$dir"' EXIT
file=$dir/mixed.bin
size=$((1 << 30))
if [ "$(stat -c %s "$file" 2>/dev/null)" != "$size" ]; then
    mkdir -p "$dir"
    {
        head -c $((size / 2)) /dev/urandom
        (yes 'The figures along a file, computed in ranges and joined exactly.' || true) | head -c $((size / 4))
        head -c $((size / 4)) /dev/zero
    } > "$file"
fi
cat "$file" > /dev/null  # into the page cache

all=$(nproc)
echo "processor: $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1), $all threads"
declare -A best
modes=(plain profile regions order all)
for jobs in 1 2 "$all"; do
    for mode in "${modes[@]}"; do
        args=(-j "$jobs" --no-progress --format json)
        case $mode in
        profile) args+=(--profile 4096) ;;
        regions) args+=(--regions) ;;
        order) args+=(--order) ;;
        all) args+=(--profile 4096 --regions --order) ;;
        esac
        key=$jobs/$mode
        for _ in 1 2 3 4 5; do
            start=$EPOCHREALTIME  # to the microsecond: the runs at all cores take a tenth of a second
            "$cli" "${args[@]}" "$file" > "$dir/out-$jobs-$mode"
            r=$(awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN { print b - a }')
            if [ -z "${best[$key]:-}" ] || awk -v a="$r" -v b="${best[$key]}" 'BEGIN { exit !(a < b) }'; then
                best[$key]=$r
            fi
        done
        same=
        if [ "$jobs" != 1 ]; then
            cmp -s "$dir/out-1-$mode" "$dir/out-$jobs-$mode" && same="  same output as -j 1" || same="  OUTPUT DIFFERS FROM -j 1"
        fi
        awk -v j="$jobs" -v m="$mode" -v r="${best[$key]}" -v p="${best[$jobs/plain]}" -v s="$same" 'BEGIN {
            printf "-j %-3s %-8s %6.3f s  %5.2f x plain%s\n", j, m, r, r / p, s }'
    done
done
