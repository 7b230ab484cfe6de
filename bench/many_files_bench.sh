#!/usr/bin/env bash
# orvandel-cli on many small page-cached files (100 000 by default, 100 bytes
# to 4 KiB each) with -j 1, 2, 64 and 1024, all in one run: a larger -j than
# useful should cost little over the best. Prints the processor, the best of
# three wall-clock times with their user and system seconds, and each time's
# ratio to the best.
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
declare -A seconds
best_all=""
for jobs in 1 2 64 1024; do
    best="" line=""
    for _ in 1 2 3; do
        # The names go through find and xargs -0: no argument list too long,
        # and one run of the program as long as the system allows.
        out=$( { /usr/bin/env time -f '%e %U %S' \
                   sh -c 'find "$1" -type f -print0 | sort -z | xargs -0 "$2" -j "$3" > /dev/null' \
                   sh "$dir" "$cli" "$jobs"; } 2>&1 | tail -n 1)
        read -r real user sys <<< "$out"
        if [ -z "$best" ] || awk -v a="$real" -v b="$best" 'BEGIN { exit !(a < b) }'; then
            best=$real line="$real s (user $user s, system $sys s)"
        fi
    done
    seconds[$jobs]=$best
    printf -- '-j %-5s %s\n' "$jobs" "$line"
    if [ -z "$best_all" ] || awk -v a="$best" -v b="$best_all" 'BEGIN { exit !(a < b) }'; then
        best_all=$best
    fi
done
for jobs in 1 2 64 1024; do
    awk -v j="$jobs" -v t="${seconds[$jobs]}" -v b="$best_all" 'BEGIN { printf "-j %-5s %.2f x the best\n", j, t / b }'
done
