#!/usr/bin/env bash
# Starts the built program on a virtual X display with a window manager, finds
# its window by title, checks a screenshot of the plot and the band around it,
# opens and closes the file dialog with the keyboard, closes the window and
# expects the program to end with status 0 having written no settings. Then
# cancels a tally of a FIFO that nobody writes by Esc on the main window, and
# closes the window in the middle of another. With a file shown, a right drag
# off the plot opens no menu; a right click, the Menu key and Shift+F10 do.
# Then it analyses a real file, the program itself, on the log scale, and
# opens the statistics window with Ctrl+I. Last, on a display without a
# session bus, the program starts none; where one is, it connects to it.
#
# With ORVANDEL_SCREENSHOTS=DIR it also saves that last main window and
# statistics window, frames and all, as DIR/main-window.png and
# DIR/statistics-window.png, and the statistics window comparing the program
# with its gzip as DIR/comparison.png: the README's pictures.
set -euo pipefail
program=$(realpath "$1")
screenshots=${ORVANDEL_SCREENSHOTS:-}
title='Orvandel by Kestrin'
back='srgb(137,138,162)'

work=$(mktemp -d)
pids=()
home="$work/home"  # a fresh home for the runs without a session bus
started_buses() {  # the dbus-daemons that runs with that home started
    local pid
    for pid in $(pgrep -x dbus-daemon); do
        tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null | grep -qxF "HOME=$home" && echo "$pid"
    done
    return 0
}
cleanup() {
    for pid in "${pids[@]}" $(started_buses); do kill "$pid" 2>/dev/null || true; done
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

# As on a display without a session bus, named or at the runtime folder's
# usual place, and with a home of its own: Qt's accessibility looks for a
# bus, and the D-Bus library would start one for the display, which outlives
# the program and records itself in ~/.dbus.
mkdir -m 700 "$home" "$work/runtime"
unset DBUS_SESSION_BUS_ADDRESS
export HOME="$home" XDG_RUNTIME_DIR="$work/runtime"

# Xvfb picks a free display number and writes it to descriptor 3.
# Room for the statistics window below the main window.
Xvfb -displayfd 3 -screen 0 1280x960x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
pids+=($!)
retry 10 test -s "$work/display" || fail "Xvfb did not start"
export DISPLAY=":$(head -n 1 "$work/display")"
openbox --sm-disable >"$work/wm.log" 2>&1 &
pids+=($!)
retry 10 wmctrl -m || fail "the window manager did not start"

# The program keeps no state: its configuration folder must stay empty.
mkdir "$work/config"
export XDG_CONFIG_HOME="$work/config"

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

# Enter on the focused "do It !" opens the file dialog, as a click does; Esc closes it.
xdotool windowactivate --sync "$window" key Return
dialog=$(timeout 10 xdotool search --sync --onlyvisible --name '^Open$' | head -n 1) ||
    fail "Enter on the button opened no file dialog"
xdotool windowactivate --sync "$dialog" key Escape
retry 10 sh -c "! xdotool search --onlyvisible --name '^Open\$'" || fail "Esc did not close the file dialog"

ends_with_status_0() {  # PID: the program ends promptly, with status 0
    local status=0
    timeout 10 tail --pid="$1" -f /dev/null || fail "the program did not end after its window closed"
    wait "$1" || status=$?
    [ "$status" -eq 0 ] || fail "exit status $status"
}
wmctrl -i -c "$window"
ends_with_status_0 "$program_pid"
[ -z "$(find "$work/config" -mindepth 1 -print -quit)" ] ||
    fail "settings were written: $(find "$work/config" -mindepth 1)"

# A FIFO with no writer: the window stays alive. A click on the main window
# takes the focus from the progress dialog; Esc there cancels all the same.
# Then, in a second run, closing the window ends the tally and the program.
mkfifo "$work/fifo"
start_on_fifo() {
    QT_QPA_PLATFORM=xcb "$program" "$work/fifo" >"$work/program-fifo.log" 2>&1 &
    program_pid=$!
    pids+=($program_pid)
    window=$(timeout 20 xdotool search --sync --onlyvisible --name "^$title\$" | head -n 1) ||
        fail "no window titled '$title' for the FIFO"
    timeout 10 xdotool search --sync --onlyvisible --name '^Orvandel$' >/dev/null ||
        fail "no progress dialog while the FIFO waits for a writer"
}
start_on_fifo
xdotool mousemove --window "$window" 30 138 click 1
retry 10 sh -c "[ \"\$(xdotool getactivewindow)\" = $window ]" || fail "a click did not activate the main window"
xdotool key Escape
retry 10 sh -c "! xdotool search --onlyvisible --name '^Orvandel\$'" || fail "Esc on the main window did not cancel"
kill -0 "$program_pid" || fail "the program ended on Esc"
wmctrl -i -c "$window"
ends_with_status_0 "$program_pid"
start_on_fifo
wmctrl -i -c "$window"
ends_with_status_0 "$program_pid"

# A real file. Named without its folder, as the statistics window shows it.
cp "$program" "$work/orvandel"
(cd "$work" && QT_QPA_PLATFORM=xcb exec "$program" orvandel >"$work/program-file.log" 2>&1) &
program_pid=$!
pids+=($program_pid)
window=$(timeout 20 xdotool search --sync --onlyvisible --name "^$title\$" | head -n 1) ||
    fail "no window titled '$title' for a file"
X=$(xwininfo -id "$window" | sed -n 's/.*Absolute upper-left X: *//p')
Y=$(xwininfo -id "$window" | sed -n 's/.*Absolute upper-left Y: *//p')
plot() {  # FORMAT: a property of the plot in the last screenshot, as ImageMagick names it
    convert "$work/shot.png" -crop "256x100+$((X + 16))+$((Y + 16))" -format "$1" info:
}
plot_is_drawn() { import -window root "$work/shot.png" && [ "$(plot %k)" -gt 1 ]; }  # %k: colours
retry 20 plot_is_drawn || fail "the file's spectrum was not drawn"
# "Log", by a click on its box, changes the picture (%#: a hash of the pixels).
linear=$(plot %#)
xdotool mousemove --window "$window" 150 138 click 1
log_is_drawn() { plot_is_drawn && [ "$(plot %#)" != "$linear" ]; }
retry 10 log_is_drawn || fail "a click on Log did not redraw the plot"

# The right button: dragged off the plot it reads out there and opens no
# menu; clicked in place it opens the menu, as the Menu key does.
shown_windows() { xdotool search --onlyvisible --pid "$program_pid" 2>/dev/null | wc -l; }
alone=$(shown_windows)
menu_is_open() { [ "$(shown_windows)" -gt "$alone" ]; }
xdotool mousemove --window "$window" 66 66 mousedown 3 mousemove --window "$window" 283 100
sleep 0.5
! menu_is_open || fail "a right press on the plot opened the menu"
xdotool mouseup 3
sleep 0.3
! menu_is_open || fail "a right drag opened the menu"
for open in "mousemove --window $window 66 66 click 3" "key Menu" "key shift+F10"; do
    xdotool windowactivate --sync "$window"
    xdotool $open
    retry 5 menu_is_open || fail "$open opened no menu"
    xdotool key Escape
    retry 5 sh -c "[ \$(xdotool search --onlyvisible --pid $program_pid | wc -l) -le $alone ]" ||
        fail "Esc did not close the menu"
done

xdotool windowactivate --sync "$window" key ctrl+i
statistics=$(timeout 10 xdotool search --sync --onlyvisible --name '^Orvandel statistics$' | head -n 1) ||
    fail "Ctrl+I opened no statistics window"
# Below the main window, so that neither hides the other; then the pointer
# on the byte 0x65 ("e"), which the read-out and the table follow.
wmctrl -i -r "$statistics" -e "0,0,$((Y + 220)),-1,-1"
xdotool mousemove --window "$window" $((16 + 0x65)) 56
settled() {  # the screen is the same twice running: the profile is drawn, the table has followed
    import -window root "$work/before.png"
    sleep 0.5
    import -window root "$work/after.png"
    [ "$(compare -metric AE "$work/before.png" "$work/after.png" null: 2>&1)" = 0 ]
}
retry 20 settled || fail "the windows did not settle"

if [ -n "$screenshots" ]; then
    framed() {  # WINDOW PNG: the window with the frame the window manager drew
        local left right top bottom x y width height
        read -r left right top bottom < <(xprop -id "$1" _NET_FRAME_EXTENTS | sed 's/.*= //; s/,//g')
        x=$(xwininfo -id "$1" | sed -n 's/.*Absolute upper-left X: *//p')
        y=$(xwininfo -id "$1" | sed -n 's/.*Absolute upper-left Y: *//p')
        width=$(xwininfo -id "$1" | sed -n 's/.*Width: *//p')
        height=$(xwininfo -id "$1" | sed -n 's/.*Height: *//p')
        convert "$work/after.png" -crop "$((width + left + right))x$((height + top + bottom))+$((x - left))+$((y - top))" \
            +repage -strip "$2"
    }
    mkdir -p "$screenshots"
    framed "$window" "$screenshots/main-window.png"
    framed "$statistics" "$screenshots/statistics-window.png"

    # The program compared with its gzip: "Compare with…" (Alt+C) and the
    # name typed into its dialog.
    gzip -9 -n -c "$work/orvandel" >"$work/orvandel.gz"
    xdotool windowactivate --sync "$statistics" key alt+c
    dialog=$(timeout 10 xdotool search --sync --onlyvisible --name '^Compare with$' | head -n 1) ||
        fail "Alt+C opened no dialog to compare with"
    xdotool windowactivate --sync "$dialog" type --delay 5 "$work/orvandel.gz"
    xdotool key Return
    retry 20 settled || fail "the comparison did not settle"
    framed "$statistics" "$screenshots/comparison.png"
fi

wmctrl -i -c "$window"
ends_with_status_0 "$program_pid"

# None of the runs started a session bus.
[ ! -e "$home/.dbus" ] || fail "a session bus was started: $(find "$home/.dbus")"
[ -z "$(started_buses)" ] || fail "a dbus-daemon was left running: $(started_buses)"

# A bus at the runtime folder's usual place is used, as a desktop's is.
dbus-daemon --session --nofork --address="unix:path=$work/runtime/bus" >"$work/bus.log" 2>&1 &
pids+=($!)
retry 10 test -S "$work/runtime/bus" || fail "the test's session bus did not start"
QT_QPA_PLATFORM=xcb "$program" >"$work/program-bus.log" 2>&1 &
program_pid=$!
pids+=($program_pid)
window=$(timeout 20 xdotool search --sync --onlyvisible --name "^$title\$" | head -n 1) ||
    fail "no window titled '$title' with a session bus"
connected() {  # the program and dbus-send itself on the bus
    [ "$(dbus-send --bus="unix:path=$work/runtime/bus" --print-reply --dest=org.freedesktop.DBus \
        /org/freedesktop/DBus org.freedesktop.DBus.ListNames | grep -c '"[:]1\.')" -ge 2 ]
}
retry 10 connected || fail "the program did not connect to the session bus there"
wmctrl -i -c "$window"
ends_with_status_0 "$program_pid"

echo "PASS: window '$title' shown, plot and band in $back, dialog by keyboard, no settings kept, closed with status 0, also mid-tally; a file drawn, Log redraws, Ctrl+I opens the statistics; no session bus started where there is none, the one there used"
