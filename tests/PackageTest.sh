#!/usr/bin/env bash
# Checks what the desktop and the Debian tools read of the project:
#   PackageTest.sh versions VERSION SOURCE   the version is everywhere the same
#   PackageTest.sh deb BUILD SCRATCH SOURCE  cpack makes the three packages, hardened, reproducible, and lintian passes them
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
    build=$2 scratch=$3 source=$4
    rm -rf "$scratch"
    trap 'rm -rf "$scratch"' EXIT
    # Packed twice, without a date from outside: each carries the changelog's.
    for folder in "$scratch" "$scratch/again"; do
        env -u SOURCE_DATE_EPOCH cpack -G DEB --config "$build/CPackConfig.cmake" -B "$folder" >"$scratch.log" 2>&1 ||
            { cat "$scratch.log" >&2; rm -f "$scratch.log"; fail "cpack failed"; }
    done
    rm -f "$scratch.log"
    made=$(cd "$scratch" && ls -- *.deb | tr '\n' ' ')
    cli=("$scratch"/orvandel-cli_*.deb) window=("$scratch"/orvandel_*.deb) python=("$scratch"/python3-orvandel_*.deb)
    for deb in "${cli[@]}" "${window[@]}" "${python[@]}"; do [ -f "$deb" ] || fail "cpack made $made"; done
    [ ${#cli[@]} -eq 1 ] && [ ${#window[@]} -eq 1 ] && [ ${#python[@]} -eq 1 ] &&
        [ "$(echo $made | wc -w)" = 3 ] || fail "cpack made $made"

    # dpkg-shlibdeps found the libraries: the command line's are no Qt at
    # all; the window's are Qt's, with the platform plugin no tool can see
    # and the font its fields are made for.
    has() { [[ $1 =~ (^|, )$2( |,|$) ]]; }
    depends=$(dpkg-deb -f "${cli[0]}" Depends)
    for needed in libc6 libpng16-16; do
        has "$depends" "$needed" || fail "orvandel-cli's Depends lacks $needed: $depends"
    done
    [[ ! $depends =~ qt ]] || fail "orvandel-cli depends on Qt: $depends"
    depends=$(dpkg-deb -f "${window[0]}" Depends)
    for needed in libqt6widgets6 libqt6gui6 libc6 qt6-qpa-plugins fonts-liberation2; do
        has "$depends" "$needed" || fail "orvandel's Depends lacks $needed: $depends"
    done
    # The module, built for one Python, with what orvandel-scan runs on.
    depends=$(dpkg-deb -f "${python[0]}" Depends)
    for needed in libc6 python3 python3-numpy python3-distributed; do
        has "$depends" "$needed" || fail "python3-orvandel's Depends lacks $needed: $depends"
    done
    [[ ! $depends =~ qt ]] || fail "python3-orvandel depends on Qt: $depends"
    # The window works whole without the command line.
    ! has "$depends" orvandel-cli || fail "orvandel depends on orvandel-cli: $depends"
    has "$(dpkg-deb -f "${window[0]}" Suggests)" orvandel-cli || fail "orvandel does not suggest orvandel-cli"

    # Each program with its page in its own package, and no file in both.
    for pair in "${cli[0]} ./usr/bin/orvandel-cli ./usr/share/man/man1/orvandel-cli.1.gz" \
        "${window[0]} ./usr/bin/orvandel ./usr/share/man/man1/orvandel.1.gz ./usr/share/applications/orvandel.desktop" \
        "${python[0]} ./usr/bin/orvandel-scan ./usr/share/man/man1/orvandel-scan.1.gz ./usr/lib/python3/dist-packages/orvandel/__init__.py"; do
        read -r deb files <<<"$pair"
        contents=$(dpkg-deb -c "$deb")
        for file in $files; do
            grep -q " $file\$" <<<"$contents" || fail "$(basename "$deb") lacks $file"
        done
    done
    shared=$(for deb in "${cli[0]}" "${window[0]}" "${python[0]}"; do dpkg-deb -c "$deb" | awk '!/^d/ {print $6}'; done |
        sort | uniq -d)
    [ -z "$shared" ] || fail "files in two packages: $shared"

    # Every program in the package as Debian hardens it, and loading its
    # libraries from the system's folders alone, as Debian's policy wants.
    unpacked=$scratch/unpacked
    for each in "$scratch"/*.deb; do dpkg-deb -x "$each" "$unpacked"; done
    programs=()
    for each in "$unpacked"/usr/bin/* "$unpacked"/usr/lib/python3/dist-packages/orvandel/*.so; do
        if [[ $(file -b "$each") == ELF* ]]; then programs+=("$each"); fi
    done
    [ ${#programs[@]} -eq 3 ] || fail "programs and modules in the packages: ${programs[*]##*/}"
    # The linker marks a program as protected against control-flow attacks
    # only when every object in it is marked, and Debian 12's C library links
    # start files that are not (Scrt1.o, crti.o): no program of it is marked,
    # not even its own ls. There, every object the build compiled must be.
    unmarked_start=false
    if [ "$(uname -m)" = x86_64 ] &&
        [[ $(readelf -n "$(c++ -print-file-name=Scrt1.o)") != *"x86 feature: IBT, SHSTK"* ]]; then
        unmarked_start=true
        while IFS= read -r -d '' object; do
            [[ $(readelf -n "$object") == *"x86 feature: IBT, SHSTK"* ]] ||
                fail "${object#"$build"/} was compiled without -fcf-protection"
        done < <(find "$build" -path '*/CMakeFiles/*.dir/*' -name '*.o' -print0)
    fi
    for program in "${programs[@]}"; do
        name=$(basename "$program")
        report=$(hardening-check "$program" 2>&1) || true
        # A shared library is no executable, position-independent or not.
        report=$(grep -v '(ignored)$' <<<"$report")
        if $unmarked_start; then
            report=$(grep -v '^ Control flow integrity: no, not found!$' <<<"$report")
        fi
        ! grep -q ': no' <<<"$report" || fail "$name lacks some of the hardening:"$'\n'"$report"
        ! readelf -d "$program" | grep -E '\((RPATH|RUNPATH)\)' || fail "$name has a search path for libraries"
    done
    echo "PASS: ${programs[*]##*/} hardened, with no RPATH or RUNPATH"

    # Every member of each package, and every file in it, dated by the
    # latest changelog entry; packed again, the same bytes.
    epoch=$(dpkg-parsechangelog -l "$source/packaging/changelog.Debian" -S Timestamp)
    for each in "$scratch"/*.deb; do
        cmp -s "$each" "$scratch/again/${each##*/}" || fail "${each##*/} differs when packed again"
        python3 - "$each" "$epoch" <<'EOF' || fail "${each##*/} has files not dated $(date --utc -d "@$epoch")"
import io, sys, tarfile
deb, epoch = open(sys.argv[1], "rb").read(), int(sys.argv[2])
at, wrong = 8, []  # after "!<arch>\n", members of a 60-byte header each
while at < len(deb):
    name, mtime, size = deb[at:at + 16].strip().decode(), int(deb[at + 16:at + 28]), int(deb[at + 48:at + 58])
    data = deb[at + 60:at + 60 + size]
    at += 60 + size + size % 2
    wrong += [name] if mtime != epoch else []
    if name.startswith(("control.tar", "data.tar")):
        with tarfile.open(fileobj=io.BytesIO(data)) as tar:
            wrong += [f"{name}:{m.name}" for m in tar if m.mtime != epoch]
print(*wrong, sep="\n", file=sys.stderr)
sys.exit(1 if wrong else 0)
EOF
    done
    echo "PASS: every file dated by the changelog, the same bytes when packed again"

    # A package not meant for Debian's archive closes no bug there.
    for deb in "${cli[0]}" "${window[0]}" "${python[0]}"; do
        lintian --fail-on error,warning --suppress-tags initial-upload-closes-no-bugs "$deb" ||
            fail "lintian on $(basename "$deb")"
    done
    echo "PASS: $made: lintian reports no error or warning"
    ;;
*)
    fail "usage: $0 versions VERSION SOURCE | deb BUILD SCRATCH SOURCE"
    ;;
esac
