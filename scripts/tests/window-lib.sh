# Helpers of the real-window scripts, sourced by them. `log` names the desktop log being read.

# wait_for SECONDS COMMAND...: polls until the command succeeds.
wait_for() {
  local tries=$(($1 * 4))
  shift
  for _ in $(seq 1 "$tries"); do
    "$@" && return 0
    sleep 0.25
  done
  return 1
}

# logged TEXT: the desktop log holds a line matching TEXT.
logged() { grep -q "$1" "$log" 2>/dev/null; }

# dark_in IMAGE GEOMETRY: the region holds ink (text or waveform), not only a flat light surface.
dark_in() { [ "$(convert "$1" -crop "$2" -colorspace Gray -format '%[fx:minima<0.5]' info:)" = 1 ]; }

# Starts the program in the background, stops it when the script exits, and waits for its page
# (the caller defines `fail`).
start_window() {
  "$KERNO" &
  pid=$!
  trap 'kill $pid 2>/dev/null; wait $pid 2>/dev/null || true' EXIT
  wait_for 60 logged "INFO ui parity ui: build_info" || fail "the window did not start"
}
