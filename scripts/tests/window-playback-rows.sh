#!/usr/bin/env bash
# A proofreader's round in the real window under Xvfb, playing through SDL's disk driver: a
# recording of four tones (3 s each, one segment per tone; the four rows fit the editor, which
# then never scrolls) is read through with the toolbar's
# global play, paused, a row's text is clicked and Ctrl+Space (Space inside the text) plays it; ten
# times, every second time on the row clicked before, which the read-through has left meanwhile.
# The capture after each Ctrl+Space must hold that row's tone and nothing else, also once more with
# the page's process held still while the row plays; the time from the key to the first sound is
# printed.
set -euo pipefail
KERNO=$1
ARTIFACTS=$2
HERE=$(cd "$(dirname "$0")" && pwd)

TONES=(300 500 700 900)
ROW_SEC=3
# Capture bytes per second: float32 stereo at 48 kHz.
BYTES_PER_SEC=384000

# shellcheck source=window-lib.sh
source "$HERE/window-lib.sh"
tone_list() { local IFS=,; echo "${TONES[*]}"; }
heard_since() { python3 "$HERE/heard-tones.py" "$SDL_DISKAUDIOFILE" --tones "$(tone_list)" --since "$1"; }
audible_since() { python3 "$HERE/heard-tones.py" "$SDL_DISKAUDIOFILE" --count --since "$1"; }
capture_sec() { awk -v b="$(stat -c %s "$SDL_DISKAUDIOFILE")" -v r="$BYTES_PER_SEC" 'BEGIN { printf "%.3f", b / r }'; }
fail() {
  echo "$1"
  import -window root "$ARTIFACTS/window-playback-rows-failed.png" 2>/dev/null || true
  cp "$log" "$ARTIFACTS/window-playback-rows-desktop.log" 2>/dev/null || true
  tail -30 "$log" 2>/dev/null || true
  exit 1
}

# Where the rows' text and the toolbar's global play button are in the 1280x800 window.
ROW_X=175
ROW_Y=(476 551 626 701)
GLOBAL_PLAY=(24 400)

if [ "${3:-}" = --inside ]; then
  log=$4
  start_window
  open_recent_recording_fitted "$ARTIFACTS/window-playback-rows-open.png"
  xdotool mousemove "$ROW_X" "${ROW_Y[0]}" click 1
  sleep 0.5
  # sounding SINCE AUDIBLE_WINDOWS: at least that many 0.1 s windows sounded since SINCE.
  sounding() { [[ $(audible_since "$1") =~ audible=([0-9]+) ]] && [ "${BASH_REMATCH[1]}" -ge "$2" ]; }
  # still SINCE: the audible time after SINCE stays as it is for half a second (playback stopped).
  still() { local a b; a=$(audible_since "$1"); sleep 0.5; b=$(audible_since "$1"); [ "$a" = "$b" ]; }
  delays=()
  round=0
  for row in 0 0 1 1 2 2 0 0 1 1; do
    round=$((round + 1))
    # The proofreader listens to the read-through for 1.5 s from where the last row stopped, into
    # the next row (4 s from the first row's start), and pauses it.
    listen=1.5
    [ "$round" = 1 ] && listen=4
    mark=$(capture_sec)
    xdotool mousemove "${GLOBAL_PLAY[0]}" "${GLOBAL_PLAY[1]}" click 1 sleep "$listen"
    # The pointer comes back to the button from elsewhere, as a hand would.
    xdotool mousemove 700 600 sleep 0.2 mousemove "${GLOBAL_PLAY[0]}" "${GLOBAL_PLAY[1]}" click 1
    wait_for 10 still "$mark" || fail "round $round: the read-through did not pause"
    sounding "$mark" 5 || fail "round $round: the read-through did not play"
    xdotool mousemove "$ROW_X" "${ROW_Y[$row]}" click 1
    sleep 0.3
    mark=$(capture_sec)
    xdotool key ctrl+space
    wait_for 10 sounding "$mark" 15 || fail "round $round: Ctrl+Space after a click on row $row played nothing"
    wait_for 15 still "$mark" || fail "round $round: row $row did not stop at its end"
    heard=$(heard_since "$mark")
    [[ $heard == "${TONES[$row]} audible="* ]] || fail "round $round: a click on row $row and Ctrl+Space played: $heard"
    [[ $heard =~ first_ms=([0-9]+) ]] && delays+=("${BASH_REMATCH[1]}")
  done
  # A page too busy to send its stop at the row's end in time: the engine, told the row's end with the
  # play, sounds nothing past it. The page's process is held still once the row sounds.
  row=2
  xdotool mousemove "$ROW_X" "${ROW_Y[$row]}" click 1
  sleep 0.3
  mark=$(capture_sec)
  xdotool key ctrl+space
  wait_for 10 sounding "$mark" 5 || fail "held page: Ctrl+Space after a click on row $row played nothing"
  page=$(web_process) || fail "held page: no web process"
  kill -STOP "$page"
  wait_for 15 still "$mark"
  heard=$(heard_since "$mark")
  kill -CONT "$page"
  [[ $heard == "${TONES[$row]} audible="* ]] || fail "held page: a play of row $row went on past its end: $heard"
  import -window root "$ARTIFACTS/window-playback-rows.png" || true
  echo "ms from Ctrl+Space to sound: ${delays[*]}"
  exit 0
fi

prepare_playback_window

inputs=() chain=""
for i in "${!TONES[@]}"; do
  inputs+=(-f lavfi -i "sine=f=${TONES[$i]}:d=$ROW_SEC:r=48000")
  chain+="[$i]"
done
ffmpeg -v error "${inputs[@]}" -filter_complex "${chain}concat=n=${#TONES[@]}:v=0:a=1,volume=4" -ac 1 -ar 48000 "$work/四行.wav"
project=$("$KERNO" --invoke project_create_from_audio "{\"name\":\"播放测试\",\"srcPath\":\"$work/四行.wav\"}")
file_id=$(python3 -c 'import json, sys; print(json.load(sys.stdin)["files"][0]["id"])' <<<"$project")
segments=$(python3 -c 'import json, sys; row = float(sys.argv[1]); print(json.dumps([{"uid": None, "idx": i, "start_sec": i * row,
  "end_sec": (i + 1) * row, "text": t, "confidence": None, "low_confidence": False, "detail": None, "kind": None,
  "text_stage": "auto_transcribe", "frozen": False} for i, t in enumerate(["第一行", "第二行", "第三行", "第四行"])],
  ensure_ascii=False))' "$ROW_SEC")
"$KERNO" --invoke file_save_segments "{\"fileId\":\"$file_id\",\"segments\":$segments,\"countHits\":false,\"explicitPairs\":[],\"learnBaselineTexts\":[]}" >/dev/null

bash "$(dirname "$0")/with-xvfb.sh" bash "$0" "$KERNO" "$ARTIFACTS" --inside "$log"
echo "window playback rows passed"
