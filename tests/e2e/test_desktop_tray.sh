#!/usr/bin/env bash
# The tray icon under a real X server with a window manager, as at a login
# where QOVA's autostart entry wins the race against the panel: the tray host
# starts after QOVA, and the icon appears in it all the same. While the first
# run's email setup is open, the icon's menu still works: About opens the
# about box, and Terminate ends the program as Exit does, both dialogs open.
if [ -z "${QOVA_IN_XVFB:-}" ]; then
    exec env QOVA_IN_XVFB=1 xvfb-run -a -s "-screen 0 1024x768x24" bash "$0" "$@"
fi
source "$(dirname "$0")/lib.sh"
unset QT_QPA_PLATFORM
QOVA="$QOVA_BUILD/src/desktop/qova"

# The icon: QOVA's only window embedded in another client's window.
icon_line() { xwininfo -root -tree | grep -E '^ {10,}0x[0-9a-f]+ "QOVA": \("qova" "QOVA"\)' | head -n1; }
icon_shown() { [ -n "$(icon_line)" ]; }
window_named() { xdotool search --onlyvisible --name "^$1\$"; }

openbox --sm-disable >/dev/null 2>&1 &
E2E_PIDS+=($!)

# A fresh store: the first poll opens the email setup and waits for it.
"$QOVA" >"$E2E_TMP/qova.out" 2>&1 &
qova=$!
E2E_PIDS+=($qova)
if ! wait_until 100 window_named "Email Setup"; then
    echo "FAIL the email setup never opened: $(cat "$E2E_TMP/qova.out")"
    FAILURES=$((FAILURES + 1))
    finish
fi
check "no icon without a tray host" "" "$(icon_line)"

trayer --edge bottom --align right --widthtype pixel --width 200 --height 24 \
    >/dev/null 2>&1 &
E2E_PIDS+=($!)
if ! wait_until 100 icon_shown; then
    echo "FAIL no icon in the tray host started after qova"
    FAILURES=$((FAILURES + 1))
    finish
fi
echo "ok   icon in the tray host started after qova"
read -r x y <<<"$(sed -E 's/.* \+(-?[0-9]+)\+(-?[0-9]+)$/\1 \2/' <<<"$(icon_line)")"

# tray_command KEY: opens the icon's menu with a right click and picks the
# item whose mnemonic is KEY.
tray_command() {
    xdotool mousemove $((x + 5)) $((y + 5)) click 3
    sleep 0.7
    xdotool key "$1"
}

tray_command a
if wait_until 50 window_named "About QOVA"; then
    echo "ok   About from the tray while the email setup is open"
else
    echo "FAIL About from the tray did nothing while the email setup is open"
    FAILURES=$((FAILURES + 1))
fi

tray_command t
if wait_until 100 eval '! running '"$qova"; then
    status=0
    wait "$qova" || status=$?
    check "Terminate from the tray while the email setup is open: exit status" 0 "$status"
    check "count lowered" 0 "$("$CLI" config get NumOpen)"
else
    echo "FAIL Terminate from the tray did nothing while the email setup is open"
    FAILURES=$((FAILURES + 1))
fi
finish
