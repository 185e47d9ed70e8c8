# Pieces of the window benchmarks, sourced by them: a fresh data root, and the window started on
# the Xvfb screen until its page script logs the figures.

# Sets `work` (removed when the script exits), the data root, KERNO_SKIP_BUNDLED_ASR and `log`.
window_bench_data_root() {
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  export XDG_DATA_HOME=$work/home KERNO_SKIP_BUNDLED_ASR=1
  log=$XDG_DATA_HOME/studio.halvenmoor.kerno/logs/desktop.log
}

# window_bench_project NAME COUNT TEXT: a project NAME made by "create_project_from_text" from an
# SRT file of COUNT segments two seconds each, whose texts are TEXT with "{n}" the row's number.
window_bench_project() {
  python3 - "$work/$1.srt" "$2" "$3" <<'PY'
import sys
path, count, text = sys.argv[1], int(sys.argv[2]), sys.argv[3]
def ts(s):
    return f"{s // 3600:02d}:{s // 60 % 60:02d}:{s % 60:02d},000"
with open(path, "w", encoding="utf-8") as f:
    for i in range(count):
        f.write(f"{i + 1}\n{ts(2 * i)} --> {ts(2 * i + 2)}\n" + text.replace("{n}", str(i + 1)) + "\n\n")
PY
  "$KERNO" --invoke create_project_from_text "{\"name\":\"$1\",\"srcPath\":\"$work/$1.srt\"}" >/dev/null
}

# window_bench_wait KERNO LOG NAME: inside the screen, runs the window until the log holds the
# line "bench NAME window: " (success) or "bench NAME window failed: ", 20 minutes at most.
window_bench_wait() {
  "$1" &
  pid=$!
  trap 'kill $pid 2>/dev/null; wait $pid 2>/dev/null || true' EXIT
  for _ in $(seq 1 2400); do
    grep -q "bench $3 window: " "$2" 2>/dev/null && return 0
    grep -q "bench $3 window failed: " "$2" 2>/dev/null && return 1
    sleep 0.5
  done
  echo "the window benchmark did not finish in 20 minutes"
  return 1
}

# window_bench_run NAME PAGE_LIB SCRIPT ARGS...: the page script is PAGE_LIB followed by
# $OPEN_AND_RUN; runs SCRIPT ARGS on a screen of its own, with the load before and after, and sets
# and prints `line`, the page's figures line.
window_bench_run() {
  local name=$1
  KERNO_TEST_PAGE_SCRIPT="$(cat "$2")
$OPEN_AND_RUN"
  export KERNO_TEST_PAGE_SCRIPT
  shift 2
  echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
  bash "$(dirname "${BASH_SOURCE[0]}")/../scripts/tests/with-xvfb.sh" bash "$@"
  echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
  line=$(grep -h "bench $name window" "$log" | tail -1)
  echo "$line"
}
