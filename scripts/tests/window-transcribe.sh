#!/usr/bin/env bash
# The real window under Xvfb with the shipped engine: a spoken English recording (espeak-ng, about
# 45 s, so the engine works through two windows; its scripted window hold keeps the second one
# open until the preview is read) is imported into a project and opened from the welcome page;
# "自动转录" and "开始转录" start the run; the editor shows preview rows while it runs (the page logs
# when the first ones became visible) and then the recognised segments, which are saved to the file. Screenshots of
# the running and the finished transcription go to the artefacts folder.
set -euo pipefail
KERNO=$1
ARTIFACTS=$2
HERE=$(cd "$(dirname "$0")" && pwd)

# shellcheck source=window-lib.sh
source "$HERE/window-lib.sh"
# The engine holds each window as it ends, writing the number of windows done before it to the
# marker; held_window N lets the windows before N go and tells whether window N is held.
held_window() {
  local held
  held=$(cat "$KERNO_ASR_SCRIPT_WINDOW_HOLD" 2>/dev/null || true)
  if [[ $held =~ ^[0-9]+$ ]] && [ "$held" -lt "$1" ]; then rm -f "$KERNO_ASR_SCRIPT_WINDOW_HOLD"; fi
  [ "$held" = "$1" ]
}
engine_ready() { curl -fsS --max-time 2 http://127.0.0.1:8741/health 2>/dev/null | grep -q '"ready_for_transcribe":true'; }
fail() {
  echo "$1"
  import -window root "$ARTIFACTS/window-transcribe-failed.png" 2>/dev/null || true
  cp "$log" "$ARTIFACTS/window-transcribe-desktop.log" 2>/dev/null || true
  tail -30 "$log" 2>/dev/null || true
  exit 1
}

if [ "${3:-}" = --inside ]; then
  log=$4
  start_window
  wait_for 90 engine_ready || fail "the shipped engine did not become ready"
  sleep 1
  # The first row of the welcome page's recent files; repeated while the ledger may still load.
  for _ in 1 2 3; do
    xdotool mousemove 375 306 click 1
    wait_for 10 logged "\\[s4\\] native audio loaded" && break
  done
  logged "\\[s4\\] native audio loaded" || fail "the recording did not open in the editor"
  sleep 1
  # The sidebar opens laid over the editor; a press in the editor (the status footer) folds it away.
  xdotool mousemove 1100 786 click 1
  sleep 1
  # "自动转录" in the workbench, then "开始转录" in the start dialog.
  xdotool mousemove "$TRANSCRIBE_X" "$TRANSCRIBE_Y" click 1
  sleep 1.5
  import -window root "$ARTIFACTS/window-transcribe-dialog.png" || true
  xdotool mousemove "$START_X" "$START_Y" click 1
  wait_for 180 held_window 1 || fail "the engine did not come to the second window"
  wait_for 180 logged "parity transcribe: first_segments_visible_ms=" || fail "no preview rows became visible"
  sleep 0.3
  import -window root "$ARTIFACTS/window-transcribe-preview.png"
  dark_in "$ARTIFACTS/window-transcribe-preview.png" 480x80+60+430 || fail "the preview rows are not on screen"
  rm -f "$KERNO_ASR_SCRIPT_WINDOW_HOLD"
  wait_for 240 logged "parity transcribe: finished" || fail "the transcription did not finish"
  sleep 1.5
  xdotool mousemove 1100 786
  import -window root "$ARTIFACTS/window-transcribe.png"
  dark_in "$ARTIFACTS/window-transcribe.png" 480x80+60+430 || fail "the recognised segments are not on screen"
  exit 0
fi

mkdir -p "$ARTIFACTS"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/hold"
export XDG_DATA_HOME=$work/home KERNO_ASR_IDLE_STOP_SEC=0 KERNO_ASR_SCRIPT_WINDOW_HOLD=$work/hold/window-held
# The editor opens the recording in the native audio engine, which plays into a file here.
export SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=$work/capture.raw
export TRANSCRIBE_X=${TRANSCRIBE_X:-684} TRANSCRIBE_Y=${TRANSCRIBE_Y:-400} START_X=${START_X:-793} START_Y=${START_Y:-520}
log=$XDG_DATA_HOME/studio.halvenmoor.kerno/logs/desktop.log

sentence="The quick brown fox jumps over the lazy dog. Hello world, this is a test of the speech engine."
espeak-ng -s 150 -w "$work/speech.wav" "$(for _ in 1 2 3 4 5 6 7; do printf '%s ' "$sentence"; done)"
# The shipped model pack is copied first, so the start-up gate finds it done.
"$KERNO" --invoke seed_bundled_asr_models_if_needed >/dev/null
project=$("$KERNO" --invoke project_create_from_audio "{\"name\":\"转写测试\",\"srcPath\":\"$work/speech.wav\"}")
file_id=$(python3 -c 'import json, sys; print(json.load(sys.stdin)["files"][0]["id"])' <<<"$project")

bash "$(dirname "$0")/with-xvfb.sh" bash "$0" "$KERNO" "$ARTIFACTS" --inside "$log"
cp "$log" "$ARTIFACTS/window-transcribe-desktop.log"
grep -o "first_segments_visible_ms=[0-9]*" "$log" | head -1
# The saved segments carry recognised English words.
saved=$("$KERNO" --invoke load_file "{\"fileId\":\"$file_id\"}")
python3 - "$saved" <<'PY'
import json, re, sys
segments = json.loads(sys.argv[1])["segments"]
texts = [s["text"].strip() for s in segments if s["text"].strip()]
print(f"saved segments: {len(texts)}: {' | '.join(texts)[:200]}")
if len(texts) < 2 or not re.search(r"[a-z]{3,}", " ".join(texts).lower()):
    sys.exit("the recognised segments were not saved")
PY
echo "window transcribe passed"
