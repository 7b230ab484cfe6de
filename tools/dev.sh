#!/usr/bin/env bash
# Installs whatever Debian packages are missing, builds, and then starts the
# program (`run`) or runs every test (`test`). Safe to run again: installed
# packages are skipped and the builds are incremental.
set -euo pipefail

usage() { echo "usage: $0 run|test" >&2; exit 2; }
[ $# -eq 1 ] || usage
mode=$1
case "$mode" in run|test) ;; *) usage ;; esac

cd "$(dirname "$0")/.."

# The toolchain, Qt 6 Widgets, Boost.Math, CLI11 and nlohmann-json for the
# command-line tool, a font for the window's text, and the test tools.
packages=(g++ cmake ninja-build qt6-base-dev libboost-math-dev libcli11-dev nlohmann-json3-dev fonts-liberation2)
if [ "$mode" = test ]; then
    # GoogleTest, Google Benchmark, a virtual X server with a window manager
    # and screenshot tools for the test that runs the real program, and
    # Python, whose CSV reader reads back what orvandel-cli writes.
    packages+=(libgtest-dev libbenchmark-dev xvfb openbox wmctrl xdotool x11-utils imagemagick python3)
fi

tools/install-packages.sh "${packages[@]}"

jobs=$(nproc)

if [ "$mode" = run ]; then
    cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVANDEL_TESTS=OFF
    cmake --build build -j "$jobs"
    exec build/app/orvandel
fi

# The tests, then the same tests built with AddressSanitizer and
# UndefinedBehaviorSanitizer, where any report fails the run. The benchmark is
# built so that it keeps compiling, but not run.
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVANDEL_TESTS=ON -DORVANDEL_BENCH=ON
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"

cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVANDEL_SANITIZE=ON
cmake --build build-sanitize -j "$jobs"
ASAN_OPTIONS=halt_on_error=1:detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0" \
    ctest --test-dir build-sanitize --output-on-failure -j "$jobs"
