#!/usr/bin/env bash
# The real window under Xvfb on fresh data roots: the start-up overlay copies the shipped model
# pack with progress and the workspace opens after it; with KERNO_SKIP_BUNDLED_ASR=1 (the engine
# not managed) the workspace opens too. Screenshots of both go to the artefacts folder. A window
# ended while the copy writes into the live cache exits at once and leaves the cache as it was.
set -euo pipefail
KERNO=$1
ARTIFACTS=$2
mkdir -p "$ARTIFACTS"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export KERNO ARTIFACTS

# run_window NAME [ENV...]: starts the window on a fresh data root, waits for the start-up gate
# to open (or 90 s), takes a screenshot and ends the window; the desktop log stays in $work/NAME.
run_window() {
  local name=$1
  shift
  local home="$work/$name"
  mkdir -p "$home"
  env XDG_DATA_HOME="$home" "$@" SEED_LOG="$home/studio.halvenmoor.kerno/logs/desktop.log" SHOT="$ARTIFACTS/$name.png" \
    bash "$(dirname "$0")/with-xvfb.sh" bash -c '
      "$KERNO" & pid=$!
      for _ in $(seq 1 360); do
        grep -q "bundled_seed_gate_" "$SEED_LOG" 2>/dev/null && break
        sleep 0.25
      done
      sleep 1
      import -window root "$SHOT" || true
      kill $pid; wait $pid || true
    '
  cp "$home/studio.halvenmoor.kerno/logs/desktop.log" "$ARTIFACTS/$name-desktop.log" 2>/dev/null || true
}

fail() {
  echo "$1"
  cat "$2" 2>/dev/null || true
  exit 1
}

run_window window-seed
log="$work/window-seed/studio.halvenmoor.kerno/logs/desktop.log"
grep -q "INFO bundled seed: pack_root=" "$log" || fail "the window did not ask for the model seed" "$log"
line=$(grep -o "bundled_seed_gate_open status=[a-z_]* percent=[0-9]*" "$log" || true)
echo "seeded window: $line"
[[ $line == *"status=seeded"* ]] || fail "the gate did not open after a fresh copy" "$log"
percent=${line##*percent=}
((percent > 0)) || fail "the overlay saw no copy progress" "$log"
[ -f "$work/window-seed/studio.halvenmoor.kerno/models/.kerno-bundled-seed.json" ] || fail "no seed marker after the copy" "$log"

# SIGTERM while the merge into the live cache is held open (test seam) after its first write: the
# window ends within 30 s, and neither a model file nor the marker is left, so the next start
# copies again.
home="$work/window-seed-exit"
mkdir -p "$home"
log="$home/studio.halvenmoor.kerno/logs/desktop.log"
env XDG_DATA_HOME="$home" KERNO_TEST_HOLD_SEED_MERGE="$home/held" HELD="$home/held" \
  bash "$(dirname "$0")/with-xvfb.sh" bash -c '
    "$KERNO" & pid=$!
    for _ in $(seq 1 360); do
      [ -f "$HELD" ] && break
      sleep 0.25
    done
    if [ ! -f "$HELD" ]; then echo "the merge into the live cache was never reached"; kill -9 $pid; exit 1; fi
    kill -TERM $pid
    for _ in $(seq 1 120); do
      kill -0 $pid 2>/dev/null || break
      sleep 0.25
    done
    if kill -0 $pid 2>/dev/null; then echo "the window still ran 30 s after SIGTERM, held by the copy"; kill -9 $pid; exit 1; fi
    wait $pid || true
  ' || fail "the window did not end during the copy" "$log"
models="$home/studio.halvenmoor.kerno/models"
[ ! -f "$models/.kerno-bundled-seed.json" ] || fail "a copy stopped at the exit left the done marker" "$log"
left=$(find "$models/modelscope" "$models/.kerno-bundled-seed-staging" -type f 2>/dev/null | head -3)
[ -z "$left" ] || fail "a copy stopped at the exit left files: $left" "$log"
echo "window ended during the copy: the live cache holds nothing and no marker"

run_window window-seed-unmanaged KERNO_SKIP_BUNDLED_ASR=1
log="$work/window-seed-unmanaged/studio.halvenmoor.kerno/logs/desktop.log"
line=$(grep -o "bundled_seed_gate_[a-z_]*.*" "$log" | head -1 || true)
echo "unmanaged window: $line"
[[ $line == bundled_seed_gate_open* ]] || fail "the window without a managed engine stayed behind the gate" "$log"
echo "window seed passed"
