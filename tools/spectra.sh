#!/usr/bin/env bash
# Draws the spectra of four kinds of file side by side, on the linear scale
# above and the log10 scale below, with each file's entropy and verdict, as
# orvandel-cli sees them:
#   tools/spectra.sh ORVANDEL-CLI OUTPUT.png
# The files are made from the project's own sources, so that the picture
# comes out the same for the same sources and build: the text is the README,
# the manual pages and the C++ sources; the compressed file is that text
# through gzip -9; the encrypted one is that text through AES-256 in counter
# mode with a fixed password and no salt; the program is orvandel-cli,
# stripped as a package installs it.
set -euo pipefail
cli=$(realpath "$1")
output=$(realpath "$2")
cd "$(dirname "$0")/.."
font=/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat README.md man/*.1 analysis/*.cpp analysis/*.h app/*.cpp app/*.h cli/*.cpp cli/*.h corpus/*.cpp corpus/*.h display/*.cpp display/*.h \
    >"$work/text"
gzip -9n <"$work/text" >"$work/compressed"
openssl enc -aes-256-ctr -pbkdf2 -nosalt -pass pass:orvandel -in "$work/text" -out "$work/encrypted"
strip -o "$work/program" "$cli"

columns=()
for kind in text compressed encrypted program; do
    "$cli" --png "$work/$kind-linear.png" "$work/$kind" >/dev/null
    "$cli" --log --png "$work/$kind-log.png" "$work/$kind" >/dev/null
    # The figures by the names in the CSV's header, wherever their columns
    # are; read from standard input, the file is named "-", which holds no
    # comma or quote to split on.
    { IFS=, read -r -a names && IFS=, read -r -a values; } < <("$cli" --format csv - <"$work/$kind")
    declare -A figure=()
    for i in "${!names[@]}"; do figure[${names[i]}]=${values[i]}; done
    size=${figure[size]} entropy=${figure[entropy]} verdict=${figure[verdict]}
    convert -background white -font "$font" -pointsize 15 \
        -size 256x24 -gravity center "label:$kind" \
        "$work/$kind-linear.png" -size 256x6 xc:white "$work/$kind-log.png" \
        -pointsize 13 -size 256x20 "label:$(printf '%.3f bits per byte: %s' "$entropy" "$verdict")" \
        -size 256x16 "label:$(numfmt --to=iec-i --suffix=B "$size")" \
        -append "$work/$kind.png"
    columns+=("$work/$kind.png")
done
# The scales' names beside the two rows.
convert -background white -font "$font" -pointsize 13 -gravity center \
    -size 60x24 xc:white -size 60x100 label:linear -size 60x6 xc:white -size 60x100 label:log10 \
    -size 60x36 xc:white -append "$work/scales.png"
spaced=()
for column in "${columns[@]}"; do spaced+=(-size 12x1 xc:white "$column"); done
convert -background white "$work/scales.png" "${spaced[@]}" -gravity north +append \
    -bordercolor white -border 8 -depth 8 -strip "$output"
echo "$output"
