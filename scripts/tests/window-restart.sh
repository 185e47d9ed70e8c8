#!/usr/bin/env bash
# The real window under Xvfb restarts itself through the process plugin: the page calls
# "plugin:process|restart" once; the same process (its pid kept by the re-execution) starts the
# program again and opens its database a second time, and only once.
set -euo pipefail
KERNO=$1
ARTIFACTS=$2

# Each start of the program opens its database once.
starts() {
  local n
  n=$(grep -c "INFO database_ready" "$log" 2>/dev/null) || true
  echo "${n:-0}"
}
wait_for_starts() {
  for _ in $(seq 1 240); do
    [ "$(starts)" -ge "$1" ] && return 0
    sleep 0.25
  done
  return 1
}

if [ "${3:-}" = --inside ]; then
  log=$4
  # shellcheck source=window-lib.sh
  source "$(dirname "$0")/window-lib.sh"
  KERNO_TEST_PAGE_SCRIPT='window.webkit.messageHandlers.ipc.postMessage(JSON.stringify({cmd: "plugin:process|restart", args: {}}))' \
    "$KERNO" &
  pid=$!
  trap 'stop_program $pid' EXIT
  wait_for_starts 2 || { echo "the program did not start a second time"; tail -20 "$log"; exit 1; }
  kill -0 $pid || { echo "the restarted program is not the same process"; exit 1; }
  sleep 2
  [ "$(starts)" = 2 ] || { echo "the program restarted more than once"; exit 1; }
  import -window root "$ARTIFACTS/window-restart.png" || true
  exit 0
fi

mkdir -p "$ARTIFACTS"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_DATA_HOME=$work/home KERNO_SKIP_BUNDLED_ASR=1
log=$XDG_DATA_HOME/studio.halvenmoor.kerno/logs/desktop.log
bash "$(dirname "$0")/with-xvfb.sh" bash "$0" "$KERNO" "$ARTIFACTS" --inside "$log"
echo "window restart passed"
