#!/usr/bin/env bash
# What --order costs: orvandel-cli -j 1 on one page-cached 256 MiB file of
# random bytes, with and without it. Prints the processor, the best of five
# runs of each by the clock and by the processor time used (the fairer one
# on a machine that others share), and their ratios.
# Usage: bench/order_bench.sh [build folder, default build]
# The file is made in ${TMPDIR:-/tmp}/orvandel-order-bench and removed at the
# end; with ORVANDEL_BENCH_KEEP=1 it stays for the next run.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
cli=$build/cli/orvandel-cli
[ -x "$cli" ] || { echo "no $cli: build it first" >&2; exit 1; }

dir=${TMPDIR:-/tmp}/orvandel-order-bench
[ "${ORVANDEL_BENCH_KEEP:-0}" = 1 ] || trap 'rm -rf "$dir"' EXIT
file=$dir/random.bin
if [ "$(stat -c %s "$file" 2>/dev/null)" != 268435456 ]; then
    mkdir -p "$dir"
    head -c 268435456 /dev/urandom > "$file"
fi
cat "$file" > /dev/null  # into the page cache

echo "processor: $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1), one thread"
pin=()
command -v taskset > /dev/null && pin=(taskset -c 0)
declare -A real cpu
for mode in plain order; do
    args=(-j 1 --no-progress)
    [ "$mode" = order ] && args+=(--order)
    for _ in 1 2 3 4 5; do
        out=$( { /usr/bin/env time -f '%e %U %S' "${pin[@]}" "$cli" "${args[@]}" "$file" > /dev/null; } 2>&1 | tail -n 1)
        read -r r u s <<< "$out"
        c=$(awk -v u="$u" -v s="$s" 'BEGIN { print u + s }')
        if [ -z "${real[$mode]:-}" ] || awk -v a="$r" -v b="${real[$mode]}" 'BEGIN { exit !(a < b) }'; then
            real[$mode]=$r
        fi
        if [ -z "${cpu[$mode]:-}" ] || awk -v a="$c" -v b="${cpu[$mode]}" 'BEGIN { exit !(a < b) }'; then
            cpu[$mode]=$c
        fi
    done
    printf '%-8s %6.2f s by the clock  %6.2f s of processor time\n' "$mode" "${real[$mode]}" "${cpu[$mode]}"
done
awk -v a="${real[order]}" -v b="${real[plain]}" -v c="${cpu[order]}" -v d="${cpu[plain]}" 'BEGIN {
    printf "--order / without: %.2f by the clock, %.2f by processor time\n", a / b, c / d }'
