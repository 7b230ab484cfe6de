#!/usr/bin/env bash
# orvandel-cli over a corpus: 100 folders of 1000 page-cached 4 KiB files by
# default, walked with -r and read from a list with --files-from, against the
# floor of reading the same files with `find | xargs -P <cores> cat`. Prints
# the processor, the best of three wall-clock times, the files per second,
# each run's ratio to the floor (the goal: 0.8 or more) and its peak memory.
# Usage: bench/corpus_bench.sh [build folder, default build]
# ORVANDEL_BENCH_FOLDERS and ORVANDEL_BENCH_FILES (per folder) set the size.
# The files are made in ${TMPDIR:-/tmp}/orvandel-corpus-bench and removed at
# the end; with ORVANDEL_BENCH_KEEP=1 they stay for the next run.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
cli=$(realpath "$build/cli/orvandel-cli")
[ -x "$cli" ] || { echo "no $cli: build it first" >&2; exit 1; }
folders=${ORVANDEL_BENCH_FOLDERS:-100}
per_folder=${ORVANDEL_BENCH_FILES:-1000}
count=$((folders * per_folder))
command -v /usr/bin/time >/dev/null || tools/install-packages.sh time

dir=${TMPDIR:-/tmp}/orvandel-corpus-bench
[ "${ORVANDEL_BENCH_KEEP:-0}" = 1 ] || trap 'rm -rf "$dir"' EXIT
if [ "$(find "$dir" -type f 2>/dev/null | wc -l)" != "$count" ]; then
    rm -rf "$dir" && mkdir -p "$dir"
    python3 - "$dir" "$folders" "$per_folder" <<'PY'
import os, random, sys
root, folders, per_folder = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
random.seed(1)
for d in range(folders):
    folder = os.path.join(root, f"d{d:03d}")
    os.mkdir(folder)
    for i in range(per_folder):
        with open(os.path.join(folder, f"f{i:04d}"), "wb") as f:
            f.write(random.randbytes(4096))
PY
fi
find "$dir" -type f -print0 | xargs -0 cat > /dev/null  # into the page cache

total=""
"$cli" --help | grep -q -- --total && total=--total
echo "processor: $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1), $(nproc) cores"
echo "files: $count in $folders folders, $(du -sh "$dir" | cut -f1); load average before: $(cut -d' ' -f1-3 /proc/loadavg)"

# The best of three: "seconds peak-KiB".
best_of_three() {
    local best="" line
    for _ in 1 2 3; do
        line=$( { /usr/bin/time -f '%e %M' sh -c "$1" sh "$dir" "$cli" "$total" > /dev/null; } 2>&1 | tail -n 1)
        if [ -z "$best" ] || awk -v a="${line% *}" -v b="${best% *}" 'BEGIN { exit !(a < b) }'; then
            best=$line
        fi
    done
    echo "$best"
}
# The floor's memory is that of its largest process, not of the whole pipeline.
floor=$(best_of_three 'find "$1" -type f -print0 | xargs -0 -P "$(nproc)" cat > /dev/null')
walk=$(best_of_three '"$2" -r $3 "$1"')
list=$(best_of_three 'find "$1" -type f -print0 | "$2" $3 --files-from - -0')
report() {
    awk -v name="$1" -v t="${2% *}" -v kib="${2#* }" -v floor="${floor% *}" -v n="$count" \
        'BEGIN { printf "%-28s %6.2f s  %8.0f files/s  %.2f x the floor  peak %.1f MiB\n", name, t, n / t, floor / t, kib / 1024 }'
}
report "floor (find | xargs cat)" "$floor"
report "orvandel-cli -r $total" "$walk"
report "orvandel-cli --files-from -0 $total" "$list"
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
