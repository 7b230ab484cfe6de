#!/usr/bin/env bash
# Compares orvandel-cli with `ent -c` and with numpy.bincount on the same
# page-cached files in one run: random bytes, text and one repeated value,
# 256 MiB each. Prints the best of three wall-clock times and the ratios.
# Usage: bench/cli_bench.sh [path to orvandel-cli]
set -euo pipefail
cd "$(dirname "$0")/.."
cli=${1:-build/cli/orvandel-cli}
[ -x "$cli" ] || { echo "build orvandel-cli first (no $cli)" >&2; exit 1; }
tools/install-packages.sh ent python3-numpy
python=/usr/bin/python3  # Debian's, which has numpy

dir=${TMPDIR:-/tmp}/orvandel-cli-bench
mkdir -p "$dir"
size=$((256 << 20))
make_file() {  # name, command writing endless bytes
    [ "$(stat -c %s "$dir/$1" 2>/dev/null || echo 0)" = "$size" ] && return
    (eval "$2" || true) | head -c "$size" > "$dir/$1" || true  # the writer ends on a broken pipe
    [ "$(stat -c %s "$dir/$1")" = "$size" ] || { echo "could not make $dir/$1" >&2; exit 1; }
}
make_file random 'cat /dev/urandom'
make_file text 'while cat /usr/share/common-licenses/GPL-3; do :; done'
make_file one-value "tr '\\0' A < /dev/zero"
cat "$dir"/random "$dir"/text "$dir"/one-value > /dev/null  # into the page cache

best_of_3() {  # prints the fastest of three runs of the command, in seconds
    local best="" start t
    for _ in 1 2 3; do
        start=$(date +%s.%N)
        "$@" > /dev/null
        t=$(awk -v s="$start" -v e="$(date +%s.%N)" 'BEGIN { print e - s }')
        best=$(awk -v t="$t" -v b="$best" 'BEGIN { print (b == "" || t < b) ? t : b }')
    done
    echo "$best"
}
numpy_count='import sys, numpy; numpy.bincount(numpy.fromfile(sys.argv[1], dtype=numpy.uint8), minlength=256)'

printf '%-10s %10s %10s %10s %10s %12s\n' data cli ent numpy ent/cli numpy/cli
for kind in random text one-value; do
    file=$dir/$kind
    t_cli=$(best_of_3 "$cli" --format csv "$file")
    t_ent=$(best_of_3 ent -c "$file")
    t_numpy=$(best_of_3 "$python" -c "$numpy_count" "$file")
    awk -v k="$kind" -v c="$t_cli" -v e="$t_ent" -v n="$t_numpy" \
        'BEGIN { printf "%-10s %9.3fs %9.3fs %9.3fs %10.1f %12.2f\n", k, c, e, n, e / c, n / c }'
done
t_serial=$(best_of_3 "$cli" -j 1 "$dir"/random "$dir"/text "$dir"/one-value)
t_parallel=$(best_of_3 "$cli" "$dir"/random "$dir"/text "$dir"/one-value)
awk -v s="$t_serial" -v p="$t_parallel" -v n="$(nproc)" \
    'BEGIN { printf "all three files: -j 1 %.3fs, -j %d %.3fs, speed-up %.2f\n", s, n, p, s / p }'
echo "(wall-clock, best of 3; numpy's time includes starting Python; files in $dir)"
