#!/usr/bin/env bash
# The real window under Xvfb: a segment finalised with Ctrl+Enter just before Ctrl+Q is stored
# finalised, with the text typed into it, and the window closes without asking about unsaved edits.
# The confirmation runs two frames after the key; the page script holds the page's thread for a
# moment after the key, so the close request is waiting by the time the page is free and reaches it
# before those frames. The database is read after the program has ended.
set -euo pipefail
KERNO=$1
ARTIFACTS=$2
HERE=$(cd "$(dirname "$0")" && pwd)

# shellcheck source=window-lib.sh
source "$HERE/window-lib.sh"
fail() { fail_showing window-confirm-close "$1"; }

# The page script opens the file, tells where the second row's text ends on the screen (the page
# starts about 30 px below the window's top, under its menu bar) and logs that row's text whenever
# it changes.
read -r -d '' PAGE_SCRIPT <<'JS' || true
(async () => {
  const say = (message) => window.__KERNO_IPC__.invoke("ui_desktop_log", { level: "INFO", message: "window check: " + message });
  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
  const wait = async (check) => {
    for (let i = 0; i < 1200; i++) {
      const v = check();
      if (v) return v;
      await sleep(50);
    }
    throw new Error("timed out");
  };
  try {
    const row = await wait(() => window.__KERNO_IPC__ && document.querySelector('[aria-label="最近文件"] li .ledger-row-main:not([disabled])'));
    row.click();
    await wait(() => document.querySelectorAll(".cm-content .cm-line").length >= 4);
    await sleep(500);
    const second = () => document.querySelectorAll(".cm-content .cm-line")[1];
    const range = document.createRange();
    range.selectNodeContents(second());
    const text = range.getBoundingClientRect();
    // Ctrl+Enter's task holds the page (the editor takes the key in the same task), so the close
    // request queues behind it.
    addEventListener("keydown", (e) => {
      if (e.key !== "Enter" || !e.ctrlKey) return;
      const until = performance.now() + 1500;
      while (performance.now() < until) {}
    }, true);
    let last = "";
    setInterval(() => {
      const now = second()?.textContent ?? "";
      if (now !== last) say("second row " + (last = now));
    }, 100);
    say(`text ends at ${Math.round(text.right + 20)} ${Math.round(text.top + text.height / 2 + 30)}`);
  } catch (error) {
    say("failed " + (error && error.message ? error.message : String(error)));
  }
})();
JS

if [ "${3:-}" = --inside ]; then
  log=$4
  db=$5
  file=$6
  export KERNO_TEST_PAGE_SCRIPT=$PAGE_SCRIPT
  start_window
  wait_for 120 logged "window check: text ends at \|window check: failed " || fail "the file did not open"
  logged "window check: failed " && fail "the page script failed: $(grep -o 'window check: failed .*' "$log")"
  read -r x y < <(grep -o 'window check: text ends at .*' "$log" | awk '{print $6, $7}')
  xdotool mousemove "$x" "$y" click 1
  sleep 0.5
  xdotool type --delay 50 "ab"
  wait_for 20 logged "window check: second row 第2句ab$" || fail "the typing did not reach the second row: $(grep -o 'window check: second row .*' "$log" | tail -1)"
  xdotool key ctrl+Return ctrl+q
  wait_for 60 ended_well || fail "the window did not close (a question about unsaved edits?)"
  stored=$(sqlite3 "$db" "SELECT text || '|' || text_stage FROM segments WHERE file_id = '$file' ORDER BY idx LIMIT 3;" | tr '\n' ' ')
  [ "$stored" = "第1句|auto_transcribe 第2句ab|finalized 第3句|auto_transcribe " ] ||
    fail "the database holds other rows than the finalised one: $stored"
  exit 0
fi

prepare_window_data_root
for i in 1 2 3 4 5 6; do
  printf '%d\n00:00:%02d,000 --> 00:00:%02d,000\n第%d句\n\n' "$i" $((2 * i - 2)) $((2 * i)) "$i"
done >"$work/确认.srt"
project=$("$KERNO" --invoke create_project_from_text "{\"name\":\"确认后关闭\",\"srcPath\":\"$work/确认.srt\"}")
file=$(python3 -c 'import json, sys; print(json.load(sys.stdin)["files"][0]["id"])' <<<"$project")
db=$XDG_DATA_HOME/studio.halvenmoor.kerno/kerno.sqlite3
bash "$HERE/with-xvfb.sh" bash "$0" "$KERNO" "$ARTIFACTS" --inside "$log" "$db" "$file"
echo "window confirm and close passed"
