#!/usr/bin/env bash
# The real window under Xvfb: titled "Kerno", 1280x800, and the page's first command round
# trip reaches the desktop log; a second launch raises it instead of opening another, and
# SIGTERM closes it through the normal exit path. Without a GPU render node the page's process
# is started with WebKit's CPU raster. Leaves a screenshot in the artefacts folder.
set -euo pipefail
KERNO=$1
ARTIFACTS=$2
mkdir -p "$ARTIFACTS"
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export XDG_DATA_HOME=$home KERNO_SKIP_BUNDLED_ASR=1 KERNO_SMOKE_LOG="$home/studio.halvenmoor.kerno/logs/desktop.log"
export KERNO ARTIFACTS
unset WEBKIT_SKIA_ENABLE_CPU_RENDERING LIBGL_ALWAYS_SOFTWARE

bash "$(dirname "$0")/with-xvfb.sh" bash -c '
  "$KERNO" & pid=$!
  for _ in $(seq 1 120); do
    grep -q "INFO ui parity ui: build_info" "$KERNO_SMOKE_LOG" 2>/dev/null && break
    sleep 0.25
  done
  sleep 0.5
  : > "$ARTIFACTS/page-raster.txt"
  for page in $(pgrep -P $pid -f WebKitWebProcess); do
    tr "\0" "\n" < /proc/$page/environ | grep "^WEBKIT_SKIA_ENABLE_CPU_RENDERING=" >> "$ARTIFACTS/page-raster.txt" || true
  done
  info=$(xwininfo -root -tree | grep "\"Kerno\": (\"kerno\"" || true)
  import -window root "$ARTIFACTS/window.png" || true
  timeout 20 "$KERNO"; echo $? > "$ARTIFACTS/second-launch-status.txt"
  status=0
  kill $pid; wait $pid || status=$?
  echo $status > "$ARTIFACTS/sigterm-status.txt"
  echo "$info" > "$ARTIFACTS/window-info.txt"
'
info=$(cat "$ARTIFACTS/window-info.txt")
echo "window: $info"
grep -q "1280x800" <<<"$info" || { echo "window is not 1280x800"; exit 1; }
grep -q "INFO ui parity ui: build_info version=1.0.0" "$KERNO_SMOKE_LOG" || { echo "no round trip in the log"; cat "$KERNO_SMOKE_LOG"; exit 1; }
[ "$(cat "$ARTIFACTS/second-launch-status.txt")" = 0 ] || { echo "the second launch did not end at once"; exit 1; }
grep -q "INFO window_raised_other_instance" "$KERNO_SMOKE_LOG" || { echo "the second launch raised nothing"; exit 1; }
[ "$(cat "$ARTIFACTS/sigterm-status.txt")" = 0 ] || { echo "SIGTERM did not run the exit path"; exit 1; }
raster=$(cat "$ARTIFACTS/page-raster.txt")
if compgen -G "/dev/dri/renderD*" >/dev/null; then
  [ -z "$raster" ] || { echo "a render node exists, yet the page was started with: $raster"; exit 1; }
else
  [ "$raster" = "WEBKIT_SKIA_ENABLE_CPU_RENDERING=1" ] || { echo "no render node, yet the page's raster setting is '$raster'"; exit 1; }
  grep -q "INFO window_cpu_raster no_gpu_render_node" "$KERNO_SMOKE_LOG" || { echo "the CPU raster choice is not in the log"; exit 1; }
fi
echo "window smoke passed"
