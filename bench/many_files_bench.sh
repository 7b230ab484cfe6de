#!/usr/bin/env bash
# orvandel-cli on many small page-cached files (100 000 by default, 100 bytes
# to 4 KiB each) with -j 1, 2, 4, the cores, 64 and 1024, all in one run, each
# -j in turn within each of three rounds: more threads must never be slower,
# -j N within 10 % of the best -j below it. Prints the processor and the
# load, the best of three wall-clock times with their user and system
# seconds, each time's ratio to the best, and to the best -j below it.
# Usage: bench/many_files_bench.sh [build folder, default build]
# ORVANDEL_BENCH_FILES sets the number of files. They are made in
# ${TMPDIR:-/tmp}/orvandel-many-files-bench and removed at the end; with
# ORVANDEL_BENCH_KEEP=1 they stay for the next run.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
cli=$build/cli/orvandel-cli
[ -x "$cli" ] || { echo "no $cli: build it first" >&2; exit 1; }
count=${ORVANDEL_BENCH_FILES:-100000}

dir=${TMPDIR:-/tmp}/orvandel-many-files-bench
[ "${ORVANDEL_BENCH_KEEP:-0}" = 1 ] || trap 'rm -rf "$dir"' EXIT
if [ "$(find "$dir" -type f 2>/dev/null | wc -l)" != "$count" ]; then
    rm -rf "$dir" && mkdir -p "$dir"
    python3 - "$dir" "$count" <<'PY'
import os, random, sys
folder, count = sys.argv[1], int(sys.argv[2])
random.seed(1)
for i in range(count):
    with open(os.path.join(folder, f"f{i:06d}"), "wb") as f:
        f.write(random.randbytes(100 + i % 4000))
PY
fi
cat "$dir"/* > /dev/null 2>&1 || find "$dir" -type f -exec cat {} + > /dev/null  # into the page cache

echo "processor: $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1), $(nproc) cores"
echo "files: $count, $(du -sh "$dir" | cut -f1)"
declare -A seconds line
job_counts="1 2 4 $(nproc) 64 1024"
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
for _ in 1 2 3; do
    for jobs in $job_counts; do
        # The names go through find and xargs -0: no argument list too long,
        # and one run of the program as long as the system allows.
        out=$( { /usr/bin/env time -f '%e %U %S' \
                   sh -c 'find "$1" -type f -print0 | sort -z | xargs -0 "$2" -j "$3" > /dev/null' \
                   sh "$dir" "$cli" "$jobs"; } 2>&1 | tail -n 1)
        read -r real user sys <<< "$out"
        if [ -z "${seconds[$jobs]:-}" ] || awk -v a="$real" -v b="${seconds[$jobs]}" 'BEGIN { exit !(a < b) }'; then
            seconds[$jobs]=$real line[$jobs]="$real s (user $user s, system $sys s)"
        fi
    done
done
best_all="" below=""
for jobs in $job_counts; do
    if [ -z "$best_all" ] || awk -v a="${seconds[$jobs]}" -v b="$best_all" 'BEGIN { exit !(a < b) }'; then
        best_all=${seconds[$jobs]}
    fi
done
for jobs in $job_counts; do
    awk -v j="$jobs" -v t="${seconds[$jobs]}" -v b="$best_all" -v below="$below" -v l="${line[$jobs]}" \
        'BEGIN { printf "-j %-5s %-40s %.2f x the best", j, l, t / b
                 if (below != "") printf ", %.2f x the best -j below", t / below
                 printf "\n" }'
    if [ -z "$below" ] || awk -v a="${seconds[$jobs]}" -v b="$below" 'BEGIN { exit !(a < b) }'; then
        below=${seconds[$jobs]}
    fi
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
