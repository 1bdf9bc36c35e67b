#!/bin/bash
# Becomes a headless sway for a test: the folder $1 is its home and holds its runtime folder
# ($1/run), its configuration and its log ($1/sway.log). Run as root, sway runs as nobody.
set -eu
dir=$1
mkdir -p "$dir/run"
chmod 0700 "$dir/run"
printf 'output HEADLESS-1 resolution 640x480\n' > "$dir/config"
session=(env -i "PATH=$PATH" "HOME=$dir" "XDG_RUNTIME_DIR=$dir/run" WLR_BACKENDS=headless
         WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1 sway -c "$dir/config")
if [ "$(id -u)" = 0 ]; then
    chown -R 65534:65534 "$dir"
    exec setpriv --reuid=65534 --regid=65534 --clear-groups -- "${session[@]}" >"$dir/sway.log" 2>&1
fi
exec "${session[@]}" >"$dir/sway.log" 2>&1
