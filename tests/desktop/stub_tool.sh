#!/bin/bash
# Stands in for pcmanfm-qt, pcmanfm, swaymsg, hyprctl and swaybg (linked under those names first on
# PATH). swaybg keeps running, as the real one does, with its pid in $STUB_DIR/pid-N.
# Each call is recorded in $STUB_DIR/call-N: the name it was called by and its arguments, each
# followed by a NUL byte. $STUB_MODE: ok answers as the tool does on success, fail as it does when
# the desktop refuses.
set -eu
name=${0##*/}
n=1
while [ -e "$STUB_DIR/call-$n" ]; do n=$((n + 1)); done
printf '%s\0' "$name" "$@" > "$STUB_DIR/call-$n"
case "$name:${STUB_MODE:-ok}" in
    swaymsg:ok) printf '[ { "success": true } ]\n' ;;
    swaymsg:fail)
        printf '[ { "success": false, "parse_error": false, "error": "unable to access background file" } ]\n'
        exit 2 ;;
    hyprctl:ok) printf 'ok\n' ;;
    hyprctl:fail) printf 'preload failed (no such file)\n' ;;
    swaybg:ok) echo $$ > "$STUB_DIR/pid-$n"; exec sleep 60 ;;
    *:ok) ;;
    *) exit 1 ;;
esac
