#!/usr/bin/env bash
# The real window under Xvfb survives its page's web process: a page script opens a subtitle file
# and types into it while an autosave is held open, so that the last text typed is unsaved; after a
# SIGKILL of the web process the shell logs the end and loads the page again (its start-up round
# trip reaches the desktop log a second time), the page opens the file again and offers the unsaved
# text back, Enter takes it and it is in the database; Ctrl+Q still quits the program through the
# normal exit path.
set -euo pipefail
KERNO=$1
ARTIFACTS=$2
here=$(cd "$(dirname "$0")" && pwd)
SAVED=第3句已存
UNSAVED=第3句已存未存的字

# Opens the file, types the saved text, holds its autosave open after its command, types the rest
# and waits until the page keeps a draft of it.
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
  await until(() => Object.keys(localStorage).some((k) => k.startsWith("kerno.editor.unsavedDraft.v1:") && localStorage.getItem(k).includes("$UNSAVED")));
  window.__KERNO_IPC__.invoke("ui_desktop_log", { level: "INFO", message: "window check: unsaved text typed" });
})().catch((e) => window.__KERNO_IPC__.invoke("ui_desktop_log", { level: "WARN", message: "window check: page script failed " + e }));
JS

if [ "${3:-}" = --inside ]; then
  log=$4
  # shellcheck source=window-lib.sh
  source "$here/window-lib.sh"
  fail() { echo "$1"; tail -20 "$log" 2>/dev/null || true; exit 1; }
  page_starts() {
    local n
    n=$(grep -c "INFO ui parity ui: build_info" "$log" 2>/dev/null) || true
    echo "${n:-0}"
  }
  started_twice() { [ "$(page_starts)" -ge 2 ]; }
  # The page's web process: a descendant of the program (directly or under a sandbox helper).
  web_process() {
    local queue=("$pid") next p
    while [ ${#queue[@]} -gt 0 ]; do
      next=()
      for p in "${queue[@]}"; do
        while read -r child comm; do
          [ -n "$child" ] || continue
          if [[ $comm == WebKitWebProces* ]]; then
            echo "$child"
            return 0
          fi
          next+=("$child")
        done < <(ps -o pid=,comm= --ppid "$p" 2>/dev/null || true)
      done
      queue=("${next[@]}")
    done
    return 1
  }
  exited() { ! kill -0 "$pid" 2>/dev/null; }

  db=$5
  stored_text() { sqlite3 "$db" "SELECT text FROM segments WHERE idx = 2;"; }
  stored_is() { [ "$(stored_text)" = "$1" ]; }
  export KERNO_TEST_PAGE_SCRIPT=$TYPE_UNSAVED
  start_window
  wait_for 120 logged "window check: unsaved text typed" || fail "the page script did not type the text"
  stored_is "$SAVED" || fail "the database holds \"$(stored_text)\" before the crash, not the saved part alone"
  web=$(web_process) || fail "no web process under the program"
  kill -KILL "$web"
  wait_for 30 logged "WARN web_process_terminated reason=crashed" || fail "the shell did not notice the web process end"
  wait_for 60 started_twice || fail "the page was not loaded again"
  [ "$(web_process)" != "$web" ] || fail "the killed web process is still the page's"
  wait_for 60 logged "\[recovery\] file reopened .* after_unexpected_end=true unsaved_segments=1" || fail "the page did not open the file again with its unsaved text"
  # The offer's focused button takes the text back; the save stores it. The quit waits for the page
  # to hear the save's answer: until then the page still counts the text as unsaved and asks.
  xdotool key Return
  wait_for 60 logged "\[recovery\] unsaved edits restored .* saved=true" || fail "the page did not save the text it took back"
  stored_is "$UNSAVED" || fail "the database holds \"$(stored_text)\" after taking the text back"
  import -window root "$ARTIFACTS/window-page-crash.png" || true

  xdotool mousemove 640 400 key ctrl+q
  wait_for 30 exited || { import -window root "$ARTIFACTS/window-page-crash-quit.png" || true; fail "Ctrl+Q did not quit the program"; }
  status=0
  wait "$pid" || status=$?
  trap - EXIT
  [ "$status" = 0 ] || fail "the program ended with status $status"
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
