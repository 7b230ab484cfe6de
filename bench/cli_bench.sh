#!/usr/bin/env bash
# orvandel-cli on one page-cached 1 GiB file of each kind (random bytes, text,
# one repeated value, two values at random, a disk image of 4 KiB blocks: half
# zero, a quarter text, a quarter random), with one thread and with all cores, against `ent -c`,
# numpy.bincount, the window's tally (tally_bench) and `cat FILE > /dev/null`
# as the floor, all in one run. Prints the best of three wall-clock times, the
# peak memory and the ratios. Then the limits of one core and of all: the
# counting kernel's speed on the bytes in memory and one core's copy out of
# the page cache (tally_bench's kernel and large floor), whose
# 1 / (1/kernel + 1/copy) bounds -j 1, and N separate -j 1 processes each
# counting 1/N of the file with --range, started at once, which bound all
# cores (N = the cores; the goals: 0.85 and 0.8). Last, the window's tally
# (tally_bench, 4 KiB reads on every core it may use) and orvandel.tally
# against `orvandel-cli -j 1`, each on 1, 2 and all cores (taskset), in turn
# (the goal: never slower, a ratio of at least 1).
# ORVANDEL_BENCH_LIMITS_ONLY=1 runs only the limits,
# ORVANDEL_BENCH_WINDOW_ONLY=1 only the last part.
# Usage: bench/cli_bench.sh [build folder, default build]
# The five files (5 GiB) are made in ${TMPDIR:-/tmp}/orvandel-cli-bench and
# removed at the end; with ORVANDEL_BENCH_KEEP=1 they stay for the next run.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
cli=$build/cli/orvandel-cli
tally_bench=$build/bench/tally_bench
for program in "$cli" "$tally_bench"; do
    [ -x "$program" ] || { echo "no $program: build with -DORVANDEL_BENCH=ON first" >&2; exit 1; }
done
tools/install-packages.sh ent python3-numpy time
python=/usr/bin/python3  # Debian's, which has numpy
cores=$(nproc)

dir=${TMPDIR:-/tmp}/orvandel-cli-bench
mkdir -p "$dir"
[ "${ORVANDEL_BENCH_KEEP:-0}" = 1 ] || trap 'rm -rf "$dir"' EXIT
size=$((1 << 30))
make_file() {  # name, command writing endless bytes
    [ "$(stat -c %s "$dir/$1" 2>/dev/null || echo 0)" = "$size" ] && return
    (eval "$2" || true) | head -c "$size" > "$dir/$1" || true  # the writer ends on a broken pipe
    [ "$(stat -c %s "$dir/$1")" = "$size" ] || { echo "could not make $dir/$1" >&2; exit 1; }
}
make_file random 'cat /dev/urandom'
make_file text 'yes "$(cat /usr/share/common-licenses/GPL-3)"'
make_file one-value "tr '\\0' A < /dev/zero"
make_file two-values "LC_ALL=C tr '\\000-\\377' '[\\000*128][\\377*128]' < /dev/urandom"
make_file disk-image "python3 -c '$(cat <<'PYTHON'
import os, random, signal, sys
signal.signal(signal.SIGPIPE, signal.SIG_DFL)  # ends quietly when head has enough
text = open("/usr/share/common-licenses/GPL-3", "rb").read()
out = sys.stdout.buffer
while True:
    kind = random.randrange(4)
    if kind < 2:
        out.write(bytes(4096))
    elif kind == 2:
        at = random.randrange(len(text) - 4096)
        out.write(text[at:at + 4096])
    else:
        out.write(os.urandom(4096))
PYTHON
)'"

peak=$(mktemp)
# Runs the command three times; sets `best` to the fastest wall-clock time in
# seconds and `mib` to the largest peak resident memory in MiB.
measure() {
    local start t kib
    best="" mib=0
    for _ in 1 2 3; do
        start=$(date +%s.%N)
        /usr/bin/time -f %M -o "$peak" "$@" > /dev/null
        t=$(awk -v s="$start" -v e="$(date +%s.%N)" 'BEGIN { print e - s }')
        best=$(awk -v t="$t" -v b="$best" 'BEGIN { print (b == "" || t < b) ? t : b }')
        kib=$(tail -n 1 "$peak")
        mib=$(awk -v k="$kib" -v m="$mib" 'BEGIN { k /= 1024; print (k > m ? k : m) }')
    done
}
# The window's tally: tally_bench's fastest of three.
measure_tally() {  # file
    local kind
    kind=$(basename "$1")
    /usr/bin/time -f %M -o "$peak" "$tally_bench" "$1" "--benchmark_filter=^window/$kind/real_time\$" \
        --benchmark_repetitions=3 --benchmark_min_time=0.01 --benchmark_out="$peak.csv" \
        --benchmark_out_format=csv > /dev/null 2>&1
    best=$(awk -F, -v n="\"window/$kind/real_time\"" '$1 == n { t = $3 / 1000; if (b == "" || t < b) b = t } END { print b }' "$peak.csv")
    mib=$(awk -v k="$(tail -n 1 "$peak")" 'BEGIN { print k / 1024 }')
    rm -f "$peak.csv"
}
numpy_count='import sys, numpy; numpy.bincount(numpy.fromfile(sys.argv[1], dtype=numpy.uint8), minlength=256)'

# Whether this run measures a part: the table, the limits or the window's.
measures() {
    case $1 in
    table) [ "${ORVANDEL_BENCH_LIMITS_ONLY:-0}" != 1 ] && [ "${ORVANDEL_BENCH_WINDOW_ONLY:-0}" != 1 ] ;;
    limits) [ "${ORVANDEL_BENCH_WINDOW_ONLY:-0}" != 1 ] ;;
    window) [ "${ORVANDEL_BENCH_LIMITS_ONLY:-0}" != 1 ] ;;
    esac
}
# Other work on the machine takes cores from the threads: the load tells.
load() { cut -d ' ' -f 1-3 /proc/loadavg; }
echo "$(lscpu | sed -n 's/^Model name: *//p'), $cores cores, load average $(load);" \
    "seconds (best of 3) and peak MiB"
if measures table; then
    printf '%-10s %16s %16s %16s %16s %16s %16s\n' data "cat (floor)" "window's tally" "cli -j 1" "cli -j $cores" \
        "ent -c" numpy.bincount
    ratios=()
    for kind in random text one-value two-values disk-image; do
        file=$dir/$kind
        cat "$file" > /dev/null  # into the page cache
        measure cat "$file"; t_cat=$best m_cat=$mib
        measure_tally "$file"; t_tally=$best m_tally=$mib
        measure "$cli" -j 1 --format csv "$file"; t_one=$best m_one=$mib
        measure "$cli" -j "$cores" --format csv "$file"; t_all=$best m_all=$mib
        measure ent -c "$file"; t_ent=$best m_ent=$mib
        measure env -u OPENBLAS_CORETYPE -u OPENBLAS_L2_SIZE "$python" -c "$numpy_count" "$file"
        t_numpy=$best m_numpy=$mib
        awk -v k="$kind" -v a="$t_cat" -v b="$t_tally" -v c="$t_one" -v d="$t_all" -v e="$t_ent" -v f="$t_numpy" \
            -v ma="$m_cat" -v mb="$m_tally" -v mc="$m_one" -v md="$m_all" -v me="$m_ent" -v mf="$m_numpy" \
            'BEGIN { printf "%-10s %7.3fs %5.0fMiB %7.3fs %5.0fMiB %7.3fs %5.0fMiB %7.3fs %5.0fMiB %7.3fs %5.0fMiB %7.3fs %5.0fMiB\n",
                     k, a, ma, b, mb, c, mc, d, md, e, me, f, mf }'
        ratios+=("$(awk -v k="$kind" -v a="$t_cat" -v b="$t_tally" -v c="$t_one" -v d="$t_all" -v e="$t_ent" -v f="$t_numpy" \
            'BEGIN { printf "%-10s %14.1f %14.1f %14.2f %14.2f %14.2f", k, f / d, e / d, c / d, b / c, a / d }')")
    done
    echo
    printf '%-10s %14s %14s %14s %14s %14s\n' data "numpy/all" "ent/all" "-j 1/all" "tally/-j 1" "floor/all"
    printf '%s\n' "${ratios[@]}"
    echo "(all = orvandel-cli -j $cores; targets: numpy/all >= 8, ent/all >= 30 with peak < 64 MiB," \
        "-j 1/all >= 1.6, tally/-j 1 >= 1.8; window's tally: inside tally_bench, whose peak it is)"
fi

# The limits: tally_bench's kernel and copy on each file, then -j 1 and all
# cores against them and against N processes on 1/N each, in turn.
# N processes of -j 1, each on its 1/N of the file, started together.
split_run() {  # file
    local part=$(( (size + cores - 1) / cores )) i pids=()
    for ((i = 0; i < cores; i++)); do
        "$cli" -j 1 --format csv --range "$((i * part)):$part" "$1" > /dev/null & pids+=($!)
    done
    wait "${pids[@]}"
}
if measures limits; then
    echo
    echo "limits, load average $(load): GB/s of 1 GiB; -j 1 against 1 / (1/kernel + 1/copy)," \
        "-j $cores against $cores processes of -j 1 on 1/$cores each"
    printf '%-10s %8s %8s %8s %8s %10s %10s %10s %10s\n' data kernel copy limit "-j 1" "-j 1/limit" \
        "split" "-j $cores" "all/split"
    for kind in random text one-value two-values disk-image; do
        file=$dir/$kind
        cat "$file" > /dev/null
        "$tally_bench" "$file" "--benchmark_filter=^(kernel|large-floor)/$kind\$" --benchmark_repetitions=3 \
            --benchmark_min_time=0.01 --benchmark_out="$peak.csv" --benchmark_out_format=csv > /dev/null 2>&1
        rate() { awk -F, -v n="\"$1/$kind\"" '$1 == n { t = $3 / 1000; if (b == "" || t < b) b = t } END { print 1.073741824 / b }' "$peak.csv"; }
        kernel=$(rate kernel) copy=$(rate large-floor)
        rm -f "$peak.csv"
        best_one="" best_split="" best_all=""
        for _ in 1 2 3; do  # in turn, so that a change in the load meets each
            for what in one split all; do
                start=$(date +%s.%N)
                case $what in
                one) "$cli" -j 1 --format csv "$file" > /dev/null ;;
                split) split_run "$file" ;;
                all) "$cli" -j "$cores" --format csv "$file" > /dev/null ;;
                esac
                t=$(awk -v s="$start" -v e="$(date +%s.%N)" 'BEGIN { print e - s }')
                var=best_$what
                [ -z "${!var}" ] || awk -v t="$t" -v b="${!var}" 'BEGIN { exit !(t < b) }' && printf -v "$var" '%s' "$t"
            done
        done
        awk -v k="$kind" -v kernel="$kernel" -v copy="$copy" -v one="$best_one" -v parts="$best_split" -v all="$best_all" \
            'BEGIN { limit = 1 / (1 / kernel + 1 / copy); g = 1.073741824
                     printf "%-10s %8.2f %8.2f %8.2f %8.2f %10.2f %10.2f %10.2f %10.2f\n", k, kernel, copy, limit,
                            g / one, g / one / limit, g / parts, g / all, parts / all }'
    done
fi

# The window's tally and the module's against -j 1 on the same cores: the
# first N of those the script may use. The window's and the module's times
# are taken inside their process, -j 1's with its start (some milliseconds).
module_tally='import sys, time
sys.path.insert(0, sys.argv[1])
import orvandel
start = time.perf_counter()
orvandel.tally(sys.argv[2])
print(time.perf_counter() - start)'
mapfile -t allowed < <(taskset -pc $$ | sed 's/.*: //' | tr ',' '\n' |
    awk -F- '{ for (c = $1; c <= ($2 == "" ? $1 : $2); c++) print c }')
module_dir=$build/python
[ -d "$module_dir/orvandel" ] || module_dir=""
if measures window; then
    echo
    echo "the window's tally (4096-byte reads) and orvandel.tally against orvandel-cli -j 1 on the same cores," \
        "load average $(load): seconds (best of 3, in turn) and -j 1's time / theirs (goal >= 1)"
    printf '%-10s %6s %9s %9s %9s %12s %12s\n' data cores "-j 1" window module "-j 1/window" "-j 1/module"
    for kind in random text one-value two-values disk-image; do
        file=$dir/$kind
        cat "$file" > /dev/null
        for n in 1 2 "$cores"; do
            set_of=$(IFS=,; echo "${allowed[*]:0:n}")
            best_one="" best_window="" best_module=""
            for _ in 1 2 3; do
                start=$(date +%s.%N)
                taskset -c "$set_of" "$cli" -j 1 --format csv "$file" > /dev/null
                t=$(awk -v s="$start" -v e="$(date +%s.%N)" 'BEGIN { print e - s }')
                [ -z "$best_one" ] || awk -v t="$t" -v b="$best_one" 'BEGIN { exit !(t < b) }' && best_one=$t
                taskset -c "$set_of" "$tally_bench" "$file" "--benchmark_filter=^window/$kind/real_time\$" \
                    --benchmark_min_time=0.01 --benchmark_out="$peak.csv" --benchmark_out_format=csv > /dev/null 2>&1
                t=$(awk -F, -v n="\"window/$kind/real_time\"" '$1 == n { print $3 / 1000 }' "$peak.csv")
                rm -f "$peak.csv"
                [ -z "$best_window" ] || awk -v t="$t" -v b="$best_window" 'BEGIN { exit !(t < b) }' && best_window=$t
                if [ -n "$module_dir" ]; then
                    t=$(taskset -c "$set_of" "$python" -c "$module_tally" "$module_dir" "$file")
                    [ -z "$best_module" ] || awk -v t="$t" -v b="$best_module" 'BEGIN { exit !(t < b) }' &&
                        best_module=$t
                fi
            done
            awk -v k="$kind" -v n="$n" -v one="$best_one" -v w="$best_window" -v m="${best_module:-0}" \
                'BEGIN { printf "%-10s %6d %8.3fs %8.3fs ", k, n, one, w
                         if (m > 0) printf "%8.3fs %12.2f %12.2f\n", m, one / w, one / m
                         else printf "%9s %12.2f %12s\n", "-", one / w, "-" }'
        done
    done
    [ -n "$module_dir" ] || echo "(no module in $build/python: build with Python to measure orvandel.tally)"
fi
echo "load average at the end: $(load)"
rm -f "$peak"
