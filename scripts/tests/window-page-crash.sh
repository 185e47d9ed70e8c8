#!/usr/bin/env bash
# The real window under Xvfb survives its page's web process, and the unsaved text of the page lives
# until the user takes it: a page script opens a subtitle file and types into it while an autosave is
# held open, so that the last text typed is unsaved and kept as a draft under the data root; after a
# SIGKILL of the web process the shell logs the end and loads the page again (its start-up round trip
# reaches the desktop log a second time) and the page opens the file again and offers the text back.
# Ctrl+Q then asks first; a second crash within a minute closes the program; started again it offers
# the text back, Ctrl+Q asks again, and after an end by SIGTERM and another start Enter takes the text
# and it is in the database; Ctrl+Q then quits the program through the normal exit path.
set -euo pipefail
KERNO=$1
ARTIFACTS=$2
here=$(cd "$(dirname "$0")" && pwd)
SAVED=第3句已存
UNSAVED=第3句已存未存的字

# Opens the file, types the saved text, holds its autosave open after its command and types the rest.
read -r -d '' TYPE_UNSAVED <<JS || true
(async () => {
  window.__KERNO_TEST_HOOKS__ = true;
  const until = async (test) => {
    for (let i = 0; i < 1200; i += 1) {
      const value = test();
      if (value) return value;
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
    throw new Error("timed out");
  };
  const open = await until(() => document.querySelector('[aria-label="最近文件"] button.ledger-row-main:not([disabled])'));
  open.click();
  const editor = await until(() => window.__KERNO_TEST_EDITOR__ && window.__KERNO_TEST_EDITOR__.fileId() && window.__KERNO_TEST_EDITOR__);
  await until(() => editor.autoSaveStatus() === "saved");
  let held = false;
  window.__KERNO_TEST_HOLD_SAVE__ = () => new Promise(() => void (held = true));
  editor.updateSegmentText(2, "$SAVED");
  await until(() => held);
  editor.updateSegmentText(2, "$UNSAVED");
  window.__KERNO_IPC__.invoke("ui_desktop_log", { level: "INFO", message: "window check: unsaved text typed" });
})().catch((e) => window.__KERNO_IPC__.invoke("ui_desktop_log", { level: "WARN", message: "window check: page script failed " + e }));
JS

if [ "${3:-}" = --inside ]; then
  log=$4
  # shellcheck source=window-lib.sh
  source "$here/window-lib.sh"
  fail() { echo "$1"; tail -20 "$log" 2>/dev/null || true; exit 1; }

  db=$5
  drafts=$(dirname "$db")/drafts
  stored_text() { sqlite3 "$db" "SELECT text FROM segments WHERE idx = 2;"; }
  stored_is() { [ "$(stored_text)" = "$1" ]; }
  draft_kept() { grep -qs "$UNSAVED" "$drafts"/*.json; }
  no_draft() { ! compgen -G "$drafts/*.json" >/dev/null; }
  crash_page() {
    local web
    web=$(web_process) || fail "no web process under the program"
    kill -KILL "$web"
    wait_for 30 logged_times "$1" "WARN web_process_terminated reason=crashed" || fail "the shell did not notice the web process end"
  }
  # The page's start-up round trip reached the log N times.
  page_started() { logged_times "$1" "INFO ui parity ui: build_info"; }
  restart_window() {
    start_window
    wait_for 60 page_started "$1" || fail "the window did not start again"
  }
  # The message of the second crash takes Return; the program then closes.
  dismiss_message_and_ended() {
    local w
    for w in $(xdotool search --onlyvisible --pid "$pid" 2>/dev/null); do
      xdotool windowfocus "$w" key Return 2>/dev/null || true
    done
    exited || xdotool key Return 2>/dev/null || true
    ended_well
  }
  reopened_with_text() { logged_times "$1" "\[recovery\] file reopened .* after_unexpected_end=$2 unsaved_segments=1"; }
  quit_asks() {
    xdotool mousemove 640 400 key ctrl+q
    wait_for 30 logged_times "$1" "\[recovery\] close held: kept draft on offer" || {
      import -window root "$ARTIFACTS/window-page-crash-quit.png" || true
      fail "Ctrl+Q while the text is offered back did not ask first"
    }
    exited && fail "Ctrl+Q while the text is offered back quit the program"
    draft_kept || fail "the draft went at Ctrl+Q"
  }

  export KERNO_TEST_PAGE_SCRIPT=$TYPE_UNSAVED
  start_window
  unset KERNO_TEST_PAGE_SCRIPT
  wait_for 120 logged "window check: unsaved text typed" || fail "the page script did not type the text"
  wait_for 60 draft_kept || fail "the page kept no draft of the unsaved text under the data root"
  stored_is "$SAVED" || fail "the database holds \"$(stored_text)\" before the crash, not the saved part alone"
  crash_page 1
  wait_for 60 page_started 2 || fail "the page was not loaded again"
  wait_for 60 reopened_with_text 1 true || fail "the page did not open the file again with its unsaved text"
  import -window root "$ARTIFACTS/window-page-crash-offer.png" || true

  # Ctrl+Q while the text is offered back asks; the page dies again within the minute and the program
  # closes, the draft still kept.
  quit_asks 1
  crash_page 2
  wait_for 30 logged "WARN web_process_ended_twice_closing" || fail "the second crash did not close the program"
  wait_for 60 dismiss_message_and_ended || fail "the program did not close after the second crash"
  draft_kept || fail "the draft went with the second crash"

  # Started again, the text is offered back; Ctrl+Q asks again; the program ends by SIGTERM.
  restart_window 3
  wait_for 60 reopened_with_text 1 false || fail "after the second crash, the start did not offer the text back"
  quit_asks 2
  kill -TERM "$pid"
  wait_for 30 ended_well || fail "the program did not end at SIGTERM"
  draft_kept || fail "the draft went with the end by SIGTERM"

  # Started again, the offer's focused button takes the text back; the save stores it. The quit waits
  # for the page to hear the save's answer: until then the page still counts the text as unsaved and asks.
  restart_window 4
  wait_for 60 reopened_with_text 2 false || fail "after the end by SIGTERM, the start did not offer the text back"
  xdotool mousemove 640 400 key Return
  wait_for 60 logged "\[recovery\] unsaved edits restored .* saved=true" || fail "the page did not save the text it took back"
  stored_is "$UNSAVED" || fail "the database holds \"$(stored_text)\" after taking the text back"
  wait_for 30 no_draft || fail "the draft stayed after the text it holds was saved"
  import -window root "$ARTIFACTS/window-page-crash.png" || true

  xdotool mousemove 640 400 key ctrl+q
  wait_for 30 ended_well || { import -window root "$ARTIFACTS/window-page-crash-quit.png" || true; fail "Ctrl+Q did not quit the program"; }
  exit 0
fi

mkdir -p "$ARTIFACTS"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_DATA_HOME=$work/home KERNO_SKIP_BUNDLED_ASR=1 KERNO
log=$XDG_DATA_HOME/studio.halvenmoor.kerno/logs/desktop.log
printf '1\n00:00:00,000 --> 00:00:02,000\n第1句\n\n2\n00:00:02,000 --> 00:00:04,000\n第2句\n\n3\n00:00:04,000 --> 00:00:06,000\n第3句\n' >"$work/崩溃恢复.srt"
"$KERNO" --invoke create_project_from_text "{\"name\":\"崩溃恢复\",\"srcPath\":\"$work/崩溃恢复.srt\"}" >/dev/null
bash "$(dirname "$0")/with-xvfb.sh" bash "$0" "$KERNO" "$ARTIFACTS" --inside "$log" "$XDG_DATA_HOME/studio.halvenmoor.kerno/kerno.sqlite3"
echo "window page crash passed"
