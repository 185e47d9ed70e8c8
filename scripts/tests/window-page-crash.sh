#!/usr/bin/env bash
# The real window under Xvfb survives its page's web process: after a SIGKILL of that process
# the shell logs the end, loads the page again (its start-up round trip reaches the desktop
# log a second time), and Ctrl+Q still quits the program through the normal exit path.
set -euo pipefail
KERNO=$1
ARTIFACTS=$2
here=$(cd "$(dirname "$0")" && pwd)

if [ "${3:-}" = --inside ]; then
  log=$4
  # shellcheck source=window-lib.sh
  source "$here/window-lib.sh"
  fail() { echo "$1"; tail -20 "$log" 2>/dev/null || true; exit 1; }
  page_starts() {
    local n
    n=$(grep -c "INFO ui parity ui: build_info" "$log" 2>/dev/null) || true
    echo "${n:-0}"
  }
  started_twice() { [ "$(page_starts)" -ge 2 ]; }
  # The page's web process: a descendant of the program (directly or under a sandbox helper).
  web_process() {
    local queue=("$pid") next p
    while [ ${#queue[@]} -gt 0 ]; do
      next=()
      for p in "${queue[@]}"; do
        while read -r child comm; do
          [ -n "$child" ] || continue
          if [[ $comm == WebKitWebProces* ]]; then
            echo "$child"
            return 0
          fi
          next+=("$child")
        done < <(ps -o pid=,comm= --ppid "$p" 2>/dev/null || true)
      done
      queue=("${next[@]}")
    done
    return 1
  }
  exited() { ! kill -0 "$pid" 2>/dev/null; }

  start_window
  web=$(web_process) || fail "no web process under the program"
  kill -KILL "$web"
  wait_for 30 logged "WARN web_process_terminated reason=crashed" || fail "the shell did not notice the web process end"
  wait_for 60 started_twice || fail "the page was not loaded again"
  [ "$(web_process)" != "$web" ] || fail "the killed web process is still the page's"
  sleep 0.5
  import -window root "$ARTIFACTS/window-page-crash.png" || true

  xdotool mousemove 640 400 key ctrl+q
  wait_for 30 exited || fail "Ctrl+Q did not quit the program"
  status=0
  wait "$pid" || status=$?
  trap - EXIT
  [ "$status" = 0 ] || fail "the program ended with status $status"
  exit 0
fi

mkdir -p "$ARTIFACTS"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_DATA_HOME=$work/home KERNO_SKIP_BUNDLED_ASR=1 KERNO
log=$XDG_DATA_HOME/studio.halvenmoor.kerno/logs/desktop.log
bash "$(dirname "$0")/with-xvfb.sh" bash "$0" "$KERNO" "$ARTIFACTS" --inside "$log"
echo "window page crash passed"
