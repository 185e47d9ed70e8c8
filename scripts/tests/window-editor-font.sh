#!/usr/bin/env bash
# The real window under Xvfb shows a subtitle file's transcript in the default CJK font: a project
# made from an SRT is opened from the welcome page; a page script reads the computed font family of
# the first transcript line and writes it to the desktop log, and the screenshot of the editor is
# left in the artefacts folder.
set -euo pipefail
KERNO=$1
ARTIFACTS=$2
HERE=$(cd "$(dirname "$0")" && pwd)

# shellcheck source=window-lib.sh
source "$HERE/window-lib.sh"
fail() { fail_showing window-editor-font "$1"; }

# Waits for the first transcript line and logs the family it renders with.
read -r -d '' LINE_FONT_PROBE <<'JS' || true
const probe = setInterval(() => {
  const line = document.querySelector(".cm-content .cm-line");
  if (!line || !window.__KERNO_IPC__) return;
  clearInterval(probe);
  const family = getComputedStyle(line).fontFamily;
  window.__KERNO_IPC__.invoke("ui_desktop_log", { level: "INFO", message: "window check: transcript line font-family=" + family });
}, 200);
JS

if [ "${3:-}" = --inside ]; then
  log=$4
  export KERNO_TEST_PAGE_SCRIPT=$LINE_FONT_PROBE
  start_window
  # The first row of the welcome page's recent files (the window sits at the screen's origin); the
  # list loads after the page, so the press is repeated until the editor opens.
  for _ in $(seq 1 10); do
    sleep 2
    xdotool mousemove 370 311 click 1
    wait_for 6 logged "window check: transcript line font-family=" && break
  done
  logged "window check: transcript line font-family=" || fail "the editor did not open"
  sleep 2
  # The sidebar folds away so that the rows show in full.
  xdotool mousemove 320 422 click 1 mousemove 1100 600
  sleep 1
  import -window root "$ARTIFACTS/window-editor-font.png" || true
  exit 0
fi

mkdir -p "$ARTIFACTS"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_DATA_HOME=$work/home KERNO_SKIP_BUNDLED_ASR=1
log=$XDG_DATA_HOME/studio.halvenmoor.kerno/logs/desktop.log

printf '1\n00:00:00,000 --> 00:00:02,000\n我们在村口的老槐树下见面\n\n2\n00:00:02,000 --> 00:00:04,000\n那年秋天雨水特别多\n' >"$work/座谈.srt"
"$KERNO" --invoke create_project_from_text "{\"name\":\"字体测试\",\"srcPath\":\"$work/座谈.srt\"}" >/dev/null

bash "$(dirname "$0")/with-xvfb.sh" bash "$0" "$KERNO" "$ARTIFACTS" --inside "$log"
cp "$log" "$ARTIFACTS/window-editor-font-desktop.log"
grep -q 'window check: transcript line font-family="Noto Sans CJK SC", ' "$log" || { grep "font-family" "$log"; echo "the transcript lines do not render with the default CJK font"; exit 1; }
fc-match -f '%{family}\n' "Noto Sans CJK SC" | grep -q "Noto Sans CJK SC" || { echo "Noto Sans CJK SC is not installed"; exit 1; }
# The transcript rows below the workbench hold dark text pixels, not an empty editor.
dark=$(convert "$ARTIFACTS/window-editor-font.png" -crop 600x140+100+230 -colorspace Gray -threshold 50% -format '%[fx:round((1-mean)*w*h)]' info:)
echo "dark pixels in the transcript area: $dark"
[ "$dark" -gt 200 ] || { echo "the transcript area shows no text"; exit 1; }
echo "window editor font passed"
