#!/usr/bin/env bash
# orvandel-cli over a corpus: 100 folders of 1000 page-cached 4 KiB files by
# default, walked with -r and read from a list with --files-from, against the
# floor of reading the same files with `find | xargs -P N cat`, on N = 1, 2
# and all cores (taskset gives both the same N cores, and orvandel-cli -j N).
# The three commands run in turn, A B C A B C, so that a change in the
# machine's load meets all of them. Prints the processor, the load, the best
# of three wall-clock times, the files per second, each run's ratio to the
# floor on the same cores (the goal: 0.8 or more) and its peak memory (the
# goal: under 64 MiB).
# Usage: bench/corpus_bench.sh [build folder, default build]
# ORVANDEL_BENCH_FOLDERS and ORVANDEL_BENCH_FILES (per folder) set the size,
# ORVANDEL_BENCH_CORES the core counts (default "1 2 all").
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
command -v taskset >/dev/null || tools/install-packages.sh util-linux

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

cores_all=$(nproc)
# Runs the floor, the walk and the list in turn three times on `cpus`;
# sets floor, walk and list to the best "seconds peak-KiB" of each.
measure() {  # jobs cpus
    local jobs=$1 cpus=$2 name line
    floor="" walk="" list=""
    for _ in 1 2 3; do
        for name in floor walk list; do
            case $name in
            floor) script='find "$1" -type f -print0 | xargs -0 -P "$4" cat > /dev/null' ;;
            walk) script='"$2" -r $3 -j "$4" "$1" > /dev/null' ;;
            list) script='find "$1" -type f -print0 | "$2" $3 -j "$4" --files-from - -0 > /dev/null' ;;
            esac
            line=$( { /usr/bin/time -f '%e %M' taskset -c "$cpus" sh -c "$script" sh "$dir" "$cli" "$total" "$jobs"; } 2>&1 | tail -n 1)
            if [ -z "${!name}" ] || awk -v a="${line% *}" -v b="$(eval echo "\${$name% *}")" 'BEGIN { exit !(a < b) }'; then
                printf -v "$name" '%s' "$line"
            fi
        done
    done
}
report() {  # name "seconds peak-KiB"
    awk -v name="$1" -v t="${2% *}" -v kib="${2#* }" -v floor="${floor% *}" -v n="$count" \
        'BEGIN { printf "  %-36s %6.2f s  %8.0f files/s  %.2f x the floor  peak %.1f MiB\n", name, t, n / t, floor / t, kib / 1024 }'
}
for cores in ${ORVANDEL_BENCH_CORES:-1 2 all}; do
    [ "$cores" = all ] && cores=$cores_all
    cpus=0-$((cores - 1))
    measure "$cores" "$cpus"
    echo "$cores cores (taskset -c $cpus), load average $(cut -d' ' -f1-3 /proc/loadavg):"
    report "floor (find | xargs -P $cores cat)" "$floor"
    report "orvandel-cli -r $total -j $cores" "$walk"
    report "orvandel-cli --files-from -0 $total -j $cores" "$list"
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
