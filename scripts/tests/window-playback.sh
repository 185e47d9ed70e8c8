#!/usr/bin/env bash
# The real window under Xvfb plays through SDL's disk driver: a recording of three tones (300, 600,
# 900 Hz, two seconds each, one segment per tone) is opened from the welcome page; its text and
# waveform show once the sidebar folds away; the selected segment's play control plays the second
# segment and pauses it; a click on the third segment's band selects it and Space plays it. The
# captured audio must start with 600 Hz and go on to 900 Hz; the desktop log must show the load.
set -euo pipefail
KERNO=$1
ARTIFACTS=$2
HERE=$(cd "$(dirname "$0")" && pwd)

# shellcheck source=window-lib.sh
source "$HERE/window-lib.sh"
heard() { python3 "$HERE/heard-tones.py" "$SDL_DISKAUDIOFILE"; }
heard_is() { [[ $(heard) == "$1 "* ]]; }
audible() { python3 "$HERE/heard-tones.py" "$SDL_DISKAUDIOFILE" --count; }
sounding() { [ "$(audible)" != "audible=0" ]; }
fail() {
  echo "$1"
  import -window root "$ARTIFACTS/window-playback-failed.png" 2>/dev/null || true
  echo "heard: $(heard 2>/dev/null || true)"
  cp "$log" "$ARTIFACTS/window-playback-desktop.log" 2>/dev/null || true
  tail -30 "$log" 2>/dev/null || true
  exit 1
}

if [ "${3:-}" = --inside ]; then
  log=$4
  start_window
  # "整段可见" in the zoom bar: the six seconds fill the pane's width, a third per segment.
  open_recent_recording_fitted "$ARTIFACTS/window-playback-open.png"
  # The transcript lines' text and the waveform's unselected bands are on screen.
  dark_in "$ARTIFACTS/window-playback-open.png" 60x175+140+460 || fail "the transcript text is not on screen"
  dark_in "$ARTIFACTS/window-playback-open.png" 600x80+500+205 || fail "the waveform is not on screen"
  # Down selects the second segment; its play control on the waveform plays it from its start.
  xdotool key Down
  # The selected band's controls show under it once the selection reached the waveform.
  band_controls() {
    import -window root "$work_shot"
    dark_in "$work_shot" 12x12+647+323
  }
  work_shot=$(mktemp --suffix=.png)
  wait_for 10 band_controls || fail "the second segment's band shows no play control"
  xdotool mousemove 653 329 click 1
  # The first sound is told by its loudness alone (quick on a busy machine), so the pause goes in well
  # inside the segment's two seconds; which tone it was is read after.
  wait_for 10 sounding || fail "the segment's play control started nothing"
  # The same control pauses.
  xdotool click 1
  sleep 0.5
  paused=$(audible)
  sleep 1
  [ "$(audible)" = "$paused" ] || fail "the audio went on after the pause"
  heard_is 600 || fail "the segment's play control did not start at the second segment"
  import -window root "$ARTIFACTS/window-playback-paused.png" || true
  # A click on the third segment's band selects it and seeks there; Space plays it.
  xdotool mousemove 1060 250 click 1
  sleep 0.8
  import -window root "$ARTIFACTS/window-playback-band.png" || true
  xdotool mousemove 1100 786 key space
  wait_for 10 heard_is "600 900" || fail "the band click and Space did not play the third segment"
  import -window root "$ARTIFACTS/window-playback.png" || true
  echo "heard: $(heard)"
  exit 0
fi

prepare_playback_window

ffmpeg -v error -f lavfi -i "sine=f=300:d=2:r=48000" -f lavfi -i "sine=f=600:d=2:r=48000" -f lavfi -i "sine=f=900:d=2:r=48000" \
  -filter_complex "[0][1][2]concat=n=3:v=0:a=1,volume=4" -ac 1 -ar 48000 "$work/三段.wav"
project=$("$KERNO" --invoke project_create_from_audio "{\"name\":\"播放测试\",\"srcPath\":\"$work/三段.wav\"}")
file_id=$(python3 -c 'import json, sys; print(json.load(sys.stdin)["files"][0]["id"])' <<<"$project")
segments=$(python3 -c 'import json; print(json.dumps([{"uid": None, "idx": i, "start_sec": i * 2, "end_sec": i * 2 + 2,
  "text": t, "confidence": None, "low_confidence": False, "detail": None, "kind": None, "text_stage": "auto_transcribe",
  "frozen": False} for i, t in enumerate(["第一段", "第二段", "第三段"])], ensure_ascii=False))')
"$KERNO" --invoke file_save_segments "{\"fileId\":\"$file_id\",\"segments\":$segments,\"countHits\":false,\"explicitPairs\":[],\"learnBaselineTexts\":[]}" >/dev/null

bash "$(dirname "$0")/with-xvfb.sh" bash "$0" "$KERNO" "$ARTIFACTS" --inside "$log"
cp "$log" "$ARTIFACTS/window-playback-desktop.log"
# The page reads the recording's peak files over the window's asset scheme.
if grep -q "ERROR ui waveform peaks" "$log"; then
  grep "ERROR ui waveform peaks" "$log"
  echo "the window could not load the waveform peaks"
  exit 1
fi
echo "window playback passed"
