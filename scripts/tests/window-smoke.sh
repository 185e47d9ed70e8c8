#!/usr/bin/env bash
# The real window under Xvfb: titled "Kerno", 1280x800, and the page's first command round
# trip reaches the desktop log. Leaves a screenshot in the artefacts folder.
set -euo pipefail
KERNO=$1
ARTIFACTS=$2
mkdir -p "$ARTIFACTS"
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export XDG_DATA_HOME=$home KERNO_SKIP_BUNDLED_ASR=1 KERNO_SMOKE_LOG="$home/studio.halvenmoor.kerno/logs/desktop.log"
export KERNO ARTIFACTS

xvfb-run -a -s "-screen 0 1400x900x24" bash -c '
  "$KERNO" & pid=$!
  for _ in $(seq 1 120); do
    grep -q "INFO ui parity ui: build_info" "$KERNO_SMOKE_LOG" 2>/dev/null && break
    sleep 0.25
  done
  sleep 0.5
  info=$(xwininfo -root -tree | grep "\"Kerno\": (\"kerno\"" || true)
  import -window root "$ARTIFACTS/window.png" || true
  kill $pid; wait $pid || true
  echo "$info" > "$ARTIFACTS/window-info.txt"
'
info=$(cat "$ARTIFACTS/window-info.txt")
echo "window: $info"
grep -q "1280x800" <<<"$info" || { echo "window is not 1280x800"; exit 1; }
grep -q "INFO ui parity ui: build_info version=1.0.0" "$KERNO_SMOKE_LOG" || { echo "no round trip in the log"; cat "$KERNO_SMOKE_LOG"; exit 1; }
echo "window smoke passed"
