#!/usr/bin/env bash
# Installs whatever Debian packages are missing, builds, and then starts the
# program (`run`), runs every test (`test`), only the Windows tests
# (`windows`), makes the Debian packages (`package`), or draws the README's
# pictures into docs/ (`pictures`). Safe to run again: installed packages are
# skipped and the builds are incremental.
set -euo pipefail

usage() { echo "usage: $0 run|test|windows|package|pictures" >&2; exit 2; }
[ $# -eq 1 ] || usage
mode=$1
case "$mode" in run|test|windows|package|pictures) ;; *) usage ;; esac

cd "$(dirname "$0")/.."

# The compiler and the build tools, and Boost.Math, CLI11 and nlohmann-json
# for the analysis and the command-line tool.
packages=(g++ cmake ninja-build libboost-math-dev libcli11-dev nlohmann-json3-dev)
if [ "$mode" != windows ]; then
    # Qt 6 Widgets, a font for the window's text, rsvg-convert, which draws
    # the icon theme's PNGs from the SVG icon, and libpng, which writes the
    # plot's PNG (the Windows stage builds orvandel-cli without it).
    packages+=(qt6-base-dev fonts-liberation2 librsvg2-bin libpng-dev)
    # The Python module (pybind11, for Debian's Python with numpy) and
    # orvandel-scan, which runs on Dask distributed.
    packages+=(python3-dev pybind11-dev python3-numpy python3-distributed)
fi
if [ "$mode" = test ] || [ "$mode" = pictures ]; then
    # A virtual X server with a window manager and screenshot tools for the
    # test that runs the real program, and that takes the README's pictures.
    packages+=(xvfb openbox wmctrl xdotool x11-utils imagemagick)
fi
if [ "$mode" = test ] || [ "$mode" = package ]; then
    # What CPack's Debian generator runs: dpkg-shlibdeps and file.
    packages+=(dpkg-dev file)
fi
if [ "$mode" = test ]; then
    # GoogleTest, Google Benchmark, Python, whose CSV reader reads back what
    # orvandel-cli writes, and the checkers of the manual pages, the desktop
    # entry, the AppStream metadata and the Debian package, hardening-check
    # among them (devscripts, its recommendations not installed).
    packages+=(libgtest-dev libbenchmark-dev python3 python3-pytest groff-base desktop-file-utils appstream lintian devscripts)
    # dbus-launch, with which a program on a display without a session bus
    # would start one: the window's test checks that it does not.
    packages+=(dbus-x11)
    # zlib, with which the regions' test writes gzip streams into its files.
    packages+=(zlib1g-dev)
    # ent, the field's randomness tool, whose printed figures the order
    # figures' tests compare with.
    packages+=(ent)
fi
if [ "$mode" = pictures ]; then
    # The encrypted file among the README's spectra.
    packages+=(openssl)
fi
if [ "$mode" = windows ] || [ "$mode" = test ]; then
    # The Windows tests: mingw-w64 with posix threads, Wine to run what it
    # builds, GoogleTest's sources to build it for mingw, and the locale
    # sources for the Russian Wine they run under.
    packages+=(g++-mingw-w64-x86-64-posix wine wine64 googletest locales)
fi

tools/install-packages.sh "${packages[@]}"

jobs=$(nproc)

# Each build has a folder and a preset of its own (CMakePresets.json): `dev`
# in build/, `sanitize` in build-sanitize/, `release` (no tests) in
# build-release/, and `linux-cli` and `windows` in build-windows/.

# The Qt-free parts (the analysis library and its tests, orvandel-cli, and the
# program's resource script) cross-built for 64-bit Windows in build-windows/,
# and their tests run under Wine.
windows_tests() {
    local build=build-windows
    local prefix=$PWD/$build/prefix  # the windows preset's ORVANDEL_WINDOWS_PREFIX
    # What the cross build finds besides mingw's own files. All of
    # /usr/include would hide mingw's headers behind glibc's, so only links to
    # the header-only libraries; their CMake package files find the headers
    # relative to themselves, so they are linked into the prefix too.
    mkdir -p "$prefix/include" "$prefix/share/cmake"
    for dir in boost CLI nlohmann; do
        ln -sfn "/usr/include/$dir" "$prefix/include/$dir"
    done
    for package in CLI11 nlohmann_json; do
        ln -sfn "/usr/share/cmake/$package" "$prefix/share/cmake/$package"
    done
    # GoogleTest, built for mingw from Debian's sources into the prefix.
    cmake -S /usr/src/googletest -B "$build/googletest" -G Ninja \
        -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-x86_64.cmake" -DORVANDEL_WINDOWS_PREFIX="$prefix" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_GMOCK=OFF >/dev/null
    cmake --build "$build/googletest" -j "$jobs"
    cmake --install "$build/googletest" >/dev/null

    # orvandel-cli built for Linux, without Qt or libpng like the Windows
    # build, whose output the Windows build must match byte for byte: the
    # windows preset takes it from build-windows/linux-cli/ as
    # ORVANDEL_LINUX_CLI.
    cmake --preset linux-cli >/dev/null
    cmake --build --preset linux-cli -j "$jobs"

    # A Wine prefix of its own, with a server for it alone that lasts the
    # whole stage. Wine's services start with the first program run; started
    # here with their output to a log, they do not hold on to the pipes
    # through which the build and ctest read the tests' output, which would
    # wait for them to end.
    export WINEPREFIX=$PWD/$build/wine WINEDEBUG=-all
    mkdir -p "$WINEPREFIX"
    wineserver -p
    trap 'wineserver -k || true' EXIT
    wine wineboot --init >"$build/wineboot.log" 2>&1

    cmake --preset windows
    cmake --build --preset windows -j "$jobs"
    ctest --preset windows -j "$jobs"
}

if [ "$mode" = windows ]; then
    windows_tests
    exit 0
fi

if [ "$mode" = run ]; then
    cmake --preset release
    cmake --build --preset release -j "$jobs"
    exec build-release/app/orvandel
fi

if [ "$mode" = package ]; then
    cmake --preset release
    cmake --build --preset release -j "$jobs"
    cd build-release && exec cpack -G DEB
fi

# The windows as the screen test leaves them, and the spectra of four kinds
# of file; commit what changed in docs/.
if [ "$mode" = pictures ]; then
    cmake --preset release
    cmake --build --preset release -j "$jobs" --target orvandel orvandel-cli
    ORVANDEL_SCREENSHOTS=$PWD/docs bash tests/app/screen_test.sh build-release/app/orvandel
    tools/spectra.sh build-release/cli/orvandel-cli docs/spectra.png
    exit 0
fi

# The tests, then the same tests built with AddressSanitizer and
# UndefinedBehaviorSanitizer, where any report fails the run (the sanitize
# test preset sets the sanitizers' options). The benchmark is built so that it
# keeps compiling, but not run.
cmake --preset dev
cmake --build --preset dev -j "$jobs"
ctest --preset dev -j "$jobs"

cmake --preset sanitize
cmake --build --preset sanitize -j "$jobs"
ctest --preset sanitize -j "$jobs"

windows_tests
