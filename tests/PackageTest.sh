#!/usr/bin/env bash
# Checks what the desktop and the Debian tools read of the project:
#   PackageTest.sh versions VERSION SOURCE   the version is everywhere the same
#   PackageTest.sh deb BUILD SCRATCH         cpack makes the two packages, and lintian passes them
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
    made=$(cd "$scratch" && ls -- *.deb | tr '\n' ' ')
    cli=("$scratch"/orvandel-cli_*.deb) window=("$scratch"/orvandel_*.deb)
    [ ${#cli[@]} -eq 1 ] && [ -f "${cli[0]}" ] && [ ${#window[@]} -eq 1 ] && [ -f "${window[0]}" ] &&
        [ "$(echo $made | wc -w)" = 2 ] || fail "cpack made $made"

    # dpkg-shlibdeps found the libraries: the command line's are no Qt at
    # all; the window's are Qt's, with the platform plugin no tool can see.
    has() { [[ $1 =~ (^|, )$2( |,|$) ]]; }
    depends=$(dpkg-deb -f "${cli[0]}" Depends)
    for needed in libc6 libpng16-16; do
        has "$depends" "$needed" || fail "orvandel-cli's Depends lacks $needed: $depends"
    done
    [[ ! $depends =~ qt ]] || fail "orvandel-cli depends on Qt: $depends"
    depends=$(dpkg-deb -f "${window[0]}" Depends)
    for needed in libqt6widgets6 libqt6gui6 libc6 qt6-qpa-plugins; do
        has "$depends" "$needed" || fail "orvandel's Depends lacks $needed: $depends"
    done
    # The window works whole without the command line.
    ! has "$depends" orvandel-cli || fail "orvandel depends on orvandel-cli: $depends"
    has "$(dpkg-deb -f "${window[0]}" Suggests)" orvandel-cli || fail "orvandel does not suggest orvandel-cli"

    # Each program with its page in its own package, and no file in both.
    for pair in "${cli[0]} ./usr/bin/orvandel-cli ./usr/share/man/man1/orvandel-cli.1.gz" \
        "${window[0]} ./usr/bin/orvandel ./usr/share/man/man1/orvandel.1.gz ./usr/share/applications/orvandel.desktop"; do
        read -r deb files <<<"$pair"
        contents=$(dpkg-deb -c "$deb")
        for file in $files; do
            grep -q " $file\$" <<<"$contents" || fail "$(basename "$deb") lacks $file"
        done
    done
    shared=$(comm -12 <(dpkg-deb -c "${cli[0]}" | awk '!/^d/ {print $6}' | sort) \
        <(dpkg-deb -c "${window[0]}" | awk '!/^d/ {print $6}' | sort))
    [ -z "$shared" ] || fail "files in both packages: $shared"

    # A package not meant for Debian's archive closes no bug there.
    for deb in "${cli[0]}" "${window[0]}"; do
        lintian --fail-on error,warning --suppress-tags initial-upload-closes-no-bugs "$deb" ||
            fail "lintian on $(basename "$deb")"
    done
    echo "PASS: $made: lintian reports no error or warning"
    ;;
*)
    fail "usage: $0 versions VERSION SOURCE | deb BUILD SCRATCH"
    ;;
esac
