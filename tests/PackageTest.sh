#!/usr/bin/env bash
# Checks what the desktop and the Debian tools read of the project:
#   PackageTest.sh versions VERSION SOURCE   the version is everywhere the same
#   PackageTest.sh deb BUILD SCRATCH         cpack makes a package lintian passes
set -euo pipefail
fail() { echo "FAIL: $*" >&2; exit 1; }

case $1 in
versions)
    version=$2 source=$3
    # What software centres and dpkg show must be the version the programs report.
    metainfo=$(sed -n 's/.*<release version="\([^"]*\)".*/\1/p' "$source"/app/*.metainfo.xml | head -n 1)
    changelog=$(sed -n '1s/^orvandel (\([^)-]*\)-[^)]*).*/\1/p' "$source"/packaging/changelog.Debian)
    [ "$metainfo" = "$version" ] || fail "the metainfo's latest release is '$metainfo', not $version"
    [ "$changelog" = "$version" ] || fail "the Debian changelog's latest entry is '$changelog', not $version"
    echo "PASS: version $version in the metainfo and the Debian changelog"
    ;;
deb)
    build=$2 scratch=$3
    rm -rf "$scratch"
    trap 'rm -rf "$scratch"' EXIT
    cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch" >"$scratch.log" 2>&1 ||
        { cat "$scratch.log" >&2; rm -f "$scratch.log"; fail "cpack failed"; }
    rm -f "$scratch.log"
    packages=("$scratch"/orvandel_*.deb)
    [ ${#packages[@]} -eq 1 ] && [ -f "${packages[0]}" ] || fail "cpack made ${packages[*]}"
    deb=${packages[0]}

    # dpkg-shlibdeps found the libraries; the platform plugin no tool can see is named too.
    depends=$(dpkg-deb -f "$deb" Depends)
    for needed in libqt6widgets6 libqt6gui6 libc6 qt6-qpa-plugins; do
        [[ $depends =~ (^|, )$needed( |,|$) ]] || fail "Depends lacks $needed: $depends"
    done
    # A package not meant for Debian's archive closes no bug there.
    lintian --fail-on error,warning --suppress-tags initial-upload-closes-no-bugs "$deb" ||
        fail "lintian on $(basename "$deb")"
    echo "PASS: $(basename "$deb"), lintian reports no error or warning"
    ;;
*)
    fail "usage: $0 versions VERSION SOURCE | deb BUILD SCRATCH"
    ;;
esac
