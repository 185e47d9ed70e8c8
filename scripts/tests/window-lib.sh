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
