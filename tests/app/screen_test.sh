#!/usr/bin/env bash
# Starts the built program on a virtual X display with a window manager, finds
# its window by title, checks a screenshot of the plot and the band around it,
# closes the window and expects the program to end with status 0.
set -euo pipefail
program=$1
title='Orvandel by Kestrin'
back='srgb(137,138,162)'

work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "FAIL: $*" >&2
    for log in "$work"/*.log; do echo "--- $log" >&2; cat "$log" >&2; done
    exit 1
}
retry() {  # retry SECONDS COMMAND...: until COMMAND succeeds
    local until=$((SECONDS + $1)); shift
    until "$@" >/dev/null 2>&1; do
        [ $SECONDS -lt $until ] || return 1
        sleep 0.1
    done
}

# Xvfb picks a free display number and writes it to descriptor 3.
Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
pids+=($!)
retry 10 test -s "$work/display" || fail "Xvfb did not start"
export DISPLAY=":$(head -n 1 "$work/display")"
openbox --sm-disable >"$work/wm.log" 2>&1 &
pids+=($!)
retry 10 wmctrl -m || fail "the window manager did not start"

QT_QPA_PLATFORM=xcb "$program" >"$work/program.log" 2>&1 &
program_pid=$!
pids+=($program_pid)

window=$(timeout 20 xdotool search --sync --onlyvisible --name "^$title\$" | head -n 1) ||
    fail "no window titled '$title'"
for property in WM_NAME _NET_WM_NAME; do
    received=$(xprop -id "$window" "$property" | sed -n 's/^[^=]*= "\(.*\)"$/\1/p')
    [ "$received" = "$title" ] || fail "$property is '$received', not '$title'"
done
# Motif hints: flags, functions, decorations; no maximise function (0x10) or button (0x40).
read -r _ functions decorations _ < <(xprop -id "$window" _MOTIF_WM_HINTS | sed 's/.*= //; s/,//g')
(( (functions & 0x10) == 0 && (decorations & 0x40) == 0 )) || fail "the window offers to maximise"

# The client area's place on the screen.
X=$(xwininfo -id "$window" | sed -n 's/.*Absolute upper-left X: *//p')
Y=$(xwininfo -id "$window" | sed -n 's/.*Absolute upper-left Y: *//p')
pixel() { convert "$work/shot.png" -format "%[pixel:p{$1,$2}]" info:; }
plot_is_blank() {
    import -window root "$work/shot.png"
    # the 256 x 100 plot and its one-pixel band: 258 x 102 pixels of one colour
    [ "$(convert "$work/shot.png" -crop "258x102+$((X + 15))+$((Y + 15))" -format %k info:)" = 1 ] &&
        [ "$(pixel $((X + 16)) $((Y + 16)))" = "$back" ]
}
retry 10 plot_is_blank || fail "the plot and its band do not show $back only"
for corner in "$((X + 14)) $((Y + 14))" "$((X + 273)) $((Y + 117))"; do
    [ "$(pixel $corner)" != "$back" ] || fail "the band reaches beyond one pixel at $corner"
done

wmctrl -i -c "$window"
status=0
timeout 10 tail --pid="$program_pid" -f /dev/null || fail "the program did not end after its window closed"
wait "$program_pid" || status=$?
[ "$status" -eq 0 ] || fail "exit status $status"
echo "PASS: window '$title' shown, plot and band in $back, closed with status 0"
