#!/usr/bin/env bash
# orvandel-cli built for Windows writes, byte for byte, what the Linux build
# writes: for names beyond any code page, standard input from a file, from a
# file partly read and from a pipe, in every format. Then what only the
# Windows side can get wrong: line ends on standard error, and a run whose
# output pipe breaks while it waits on standard input.
#
#   same_output_test.sh LINUX_CLI WINDOWS_COMMAND...
#
# WINDOWS_COMMAND runs the Windows build: "wine .../orvandel-cli.exe".
set -u
linux=$1
shift
windows=("$@")

dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir" || exit 1
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# Names that no ANSI code page holds whole (Greek and Cyrillic at once, a
# character beyond 16 bits), and bytes that a text mode would change: CR LF
# and Ctrl-Z.
printf 'omega\r\n' >'Ω.txt'
printf 'файл\x1a\r\n\x1a\n' >'файл Ωμέγα.bin'
printf '\xf0\x9f\x98\x80, with a comma\n' >'a 😀, b.txt'
: >empty
every=''
for value in {0..255}; do
    printf -v octal '\\%03o' "$value"
    every+=$octal
done
printf "$every$every\r\n\x1a" >every-value
# Several reads' worth, so that a pipe delivers it in pieces.
{
    printf '0123456789 standard input\r\n\x1a\n'
    for _ in {1..20}; do cat every-value; done
} >input
files=('Ω.txt' 'файл Ωμέγα.bin' 'a 😀, b.txt' empty every-value)

# Runs COMMAND... with standard input from `input` as $source says.
feed() {
    case $source in
    file) "$@" <input ;;
    'partly read file') { dd bs=1 count=4 of=/dev/null status=none && "$@"; } <input ;;
    pipe) { head -c 5 input && sleep 0.2 && tail -c +6 input; } | "$@" ;;
    esac
}

# Runs both builds with ARGUMENTS... and compares what they write and how
# they end; standard error only in its line ends, as its texts are the
# system's. A Windows run that waits for ever ends with status 124.
same() {
    feed "$linux" "$@" >linux.out 2>linux.err
    local linuxStatus=$?
    feed timeout 20 "${windows[@]}" "$@" >windows.out 2>windows.err
    local windowsStatus=$?
    local what="$* (standard input: $source)"
    cmp -s linux.out windows.out || fail "$what: the outputs differ:$(diff linux.out windows.out | head -n 6)"
    [ "$linuxStatus" = "$windowsStatus" ] || fail "$what: status $linuxStatus on Linux, $windowsStatus on Windows"
    [ "$(wc -l <linux.err)" = "$(wc -l <windows.err)" ] ||
        fail "$what: errors differ: $(cat linux.err) / $(cat windows.err)"
    if grep -q $'\r' windows.err; then
        fail "$what: a carriage return on standard error"
    fi
}

source=file
for format in text csv json; do
    same --format "$format" --counts --levels "${files[@]}" -
    same --format "$format" --log -j 2 "${files[@]}"
done
# A folder walked and a list of names: the folder given with its separator,
# so that the names found are written alike.
mkdir tree && cp "${files[@]}" tree/
printf '%s\n' "${files[@]}" >list
same --format csv -r tree/
same --format json --files-from list
# Without a separator at the folder's end, the names found are joined with
# a slash, on every level.
mkdir -p nested/sub/deeper && cp "${files[@]}" nested/sub/ && cp every-value nested/sub/deeper/x.bin
same --format csv -r nested
same --format csv -r nested/sub
# Names that Windows would read as a device (NUL.txt, aux, com1.log) or as
# another file (data. and "data " as data) are the files of those names;
# the walk finds them, and never a device, nor what a name is taken for.
mkdir -p odd/sub.
size=1
for name in NUL.txt nul.json data. 'data ' data aux com1.log CON prn.tar.gz 'lpt1 .bin' sub./aux; do
    head -c "$size" every-value >"odd/$name"
    size=$((size + 7))
done
same --format csv -r odd
# Links to folders are followed only with --follow, where a link back to a
# folder being walked is skipped. Devices and FIFOs found are skipped.
mkdir -p links/lp/sub && cp "${files[0]}" links/lp/sub/
ln -s .. links/lp/sub/up
ln -s ../every-value links/file-link
ln -s /dev/zero links/zero
mkfifo links/fifo
same --format csv -r links
same --format csv -r --follow links
# A wildcard the shell leaves to the Windows build gives what the shell's
# expansion gives the Linux build.
"$linux" --format csv tree/* >linux.out 2>&1
"${windows[@]}" --format csv 'tree/*' >windows.out 2>&1
cmp -s linux.out windows.out || fail "tree/*: the outputs differ:$(diff linux.out windows.out | head -n 6)"
for source in 'partly read file' pipe; do
    same --format json --counts - "${files[0]}"
done
source=file
same "${files[1]}" missing "${files[0]}"
# Standard input has no range, even when it is a regular file.
same --range 0:1 "${files[0]}" -
for build in linux windows; do
    grep -qx 'orvandel-cli: Cannot count a range of standard input. Standard input has no range.' $build.err ||
        fail "--range on standard input ($build): $(cat $build.err)"
done
# --png is refused as unavailable before a FILE is asked for.
same --png plot.png
grep -q -- '--png: not available in this build' windows.err || fail "--png without FILE: $(cat windows.err)"
same --png plot.png "${files[0]}"
# Both builds are without libpng: --png is refused as a bad option.
[ ! -e plot.png ] || fail "--png wrote a file in a build without it"
grep -q -- '--png: not available in this build' windows.err || fail "--png: $(cat windows.err)"
# Records merged, the names coming back from their JSON; standard input is
# no records: its lines are refused and no total is written.
"$linux" --format json --counts --total "${files[@]}" missing >part.jsonl 2>/dev/null
for format in text csv json; do
    same --merge --format "$format" --counts part.jsonl
done
same --merge --total-only part.jsonl -

# Standard output whose reader leaves while "-" waits for a writer that never
# writes: the write error must end the run at once. The reader reads nothing
# and leaves after a second, by when the files are long tallied and their
# records, far more than a pipe holds, keep a write waiting.
for i in {1..40}; do
    head -c 100 /dev/urandom >"r$i"
done
mkfifo fifo
exec 3<>fifo # a writer, so that the open does not wait, and no end of data
timeout 10 bash -c '"$@" --counts -j 1 r* - <fifo 2>errors | sleep 1; exit "${PIPESTATUS[0]}"' -- "${windows[@]}"
status=$?
exec 3>&-
[ "$status" = 1 ] || fail "broken pipe: status $status (124: still waiting after 10 s)"
grep -q '^orvandel-cli: write error: ' errors || fail "broken pipe: $(cat errors)"

if [ "$failures" -gt 0 ]; then
    echo "$failures failed"
    exit 1
fi
echo "the Windows build wrote what the Linux build wrote"
