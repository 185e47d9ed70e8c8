#!/usr/bin/env bash
# with-xvfb.sh COMMAND...: runs the command against a fresh Xvfb screen of 1400x900 and stops the
# server afterwards. The server picks a free display number itself (-displayfd), so window
# checks that start at the same moment never race for one.
set -euo pipefail
fifo_dir=$(mktemp -d)
mkfifo "$fifo_dir/display"
Xvfb -displayfd 3 -screen 0 1400x900x24 -nolisten tcp 3>"$fifo_dir/display" 2>"$fifo_dir/xvfb.log" &
xvfb=$!
cleanup() { kill "$xvfb" 2>/dev/null; wait "$xvfb" 2>/dev/null || true; rm -rf "$fifo_dir"; }
trap cleanup EXIT
display=""
# The server writes its display number once it accepts clients; a server that dies first
# closes the pipe and leaves the number empty.
read -r -t 60 display <"$fifo_dir/display" || true
if [ -z "$display" ]; then
  echo "Xvfb did not start:"; cat "$fifo_dir/xvfb.log"; exit 1
fi
export DISPLAY=":$display"
unset XAUTHORITY
status=0
"$@" || status=$?
exit "$status"
