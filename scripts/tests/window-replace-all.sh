#!/usr/bin/env bash
# Replace-all in the real window under Xvfb, with the keys and presses of a person: a 2,000-row
# file is opened from the welcome page, Ctrl+F opens the find panel, a letter is typed in "查找" and
# Enter pressed there, the replacement is typed in the replace field, "全部替换…" and
# "确认替换并保存" are pressed. The preview and the toast must count every match, and the database
# must hold every text with each match replaced and nothing else changed. Rounds switch the letter's
# case back and forth; in half of them Enter is pressed only once the panel lists the typed letter's
# matches (the search's own timer has run), in the others right after typing.
set -euo pipefail
KERNO=$1
ARTIFACTS=$2
HERE=$(cd "$(dirname "$0")" && pwd)
ROWS=2000
# Query, replacement and when Enter follows the typed query, one round a line.
ROUNDS=(
  "e E at-once"
  "E e after-matches"
  "e E after-matches"
  "E e at-once"
  "e E at-once"
  "E e after-matches"
  "e E after-matches"
  "E e at-once"
)

# shellcheck source=window-lib.sh
source "$HERE/window-lib.sh"
# The rounds that stored other texts than the replaced ones, named in every failure.
lost=()
fail() { fail_showing window-replace-all "$1 (${#lost[@]} of ${round:-0} rounds stored other texts: ${lost[*]:-none})"; }

# Tells the desktop log, each time it shows or changes, where the parts the script presses are (centres in
# page pixels), the panel's position line, the preview's text, its progress and the toasts; and,
# once, the offset of page pixels from screen pixels, read from the first pointer move.
read -r -d '' PAGE_REPORTS <<'JS' || true
const say = (message) => window.__KERNO_IPC__.invoke("ui_desktop_log", { level: "INFO", message: "window check: " + message });
window.addEventListener("mousemove", (e) => say(`offset ${e.screenX - e.clientX} ${e.screenY - e.clientY}`), { once: true, capture: true });
const button = (root, name) => [...(document.querySelector(root)?.querySelectorAll("button") ?? [])].find((b) => b.textContent.trim() === name);
const places = {
  "recent-file": () => document.querySelector('[aria-label="最近文件"] button.ledger-row-main:not([disabled])'),
  // A transcript line the editor shows in full.
  line: () =>
    [...document.querySelectorAll(".cm-content .cm-line")].find((l) => {
      const r = l.getBoundingClientRect();
      const s = l.closest(".cm-scroller").getBoundingClientRect();
      return r.top >= s.top && r.bottom <= s.bottom;
    }),
  "find-input": () => document.getElementById("find-replace-find-input"),
  "replace-input": () => document.getElementById("find-replace-replace-input"),
  "replace-all": () => button("#find-replace-v2", "全部替换…"),
  confirm: () => button("#find-replace-v2-preview", "确认替换并保存"),
  notice: () => button('[aria-label="本机 ASR 启动提示"]', "知道了"),
};
const texts = {
  position: () => document.querySelector("#find-replace-v2 .find-replace-position")?.textContent,
  preview: () => document.querySelector("#find-replace-v2-preview .find-replace-preview-text")?.textContent,
  applying: () => document.querySelector("#find-replace-v2-preview .find-replace-apply-progress")?.textContent,
  // Where the keys go: "editor", a field's id, or the tag of whatever else holds the focus.
  focus: () => {
    const a = document.activeElement;
    return a?.closest(".cm-editor") ? "editor" : a?.id || a?.tagName;
  },
  "replace-value": () => { const v = document.getElementById("find-replace-replace-input")?.value; return v ? `[${v}]` : v; },
};
// Each toast once, as it comes: two rounds' toasts can read the same while the first still shows.
const toastsSeen = new WeakSet();
// The preview closes once the replace-all's save ended; the toast on screen then is its outcome. A
// round that ends within the toasts' repeat window shows no new one: the same text still shows.
let applyingSeen = false;
const last = new Map();
const report = (key, value) => {
  if (!value) last.delete(key);
  if (!value || last.get(key) === value) return;
  last.set(key, value);
  say(`${key} ${value}`);
};
setInterval(() => {
  for (const [name, find] of Object.entries(places)) {
    const r = find()?.getBoundingClientRect();
    if (r && r.width > 0) report("at " + name, `${Math.round(r.left + Math.min(r.width / 2, 40))} ${Math.round(r.top + r.height / 2)}`);
  }
  for (const [name, read] of Object.entries(texts)) report(name, read());
  const toast = document.querySelector('[aria-label="通知"] .toast');
  if (toast && !toastsSeen.has(toast)) {
    toastsSeen.add(toast);
    say(`toast ${toast.textContent}`);
  }
  if (texts.applying()) applyingSeen = true;
  else if (applyingSeen && !document.querySelector("#find-replace-v2-preview")) {
    applyingSeen = false;
    if (toast) say(`toast ${toast.textContent}`);
  }
}, 100);
JS

if [ "${3:-}" = --inside ]; then
  log=$4
  db=$5
  file_id=$6
  lines_now() { wc -l <"$log"; }
  # What the page reported as $2 after the log's line $1, one report a line.
  reported_since() { tail -n +"$(($1 + 1))" "$log" | grep -o "window check: $2.*" | sed "s/^window check: $2//"; }
  seen_since() { tail -n +"$(($1 + 1))" "$log" | grep -q "window check: $2"; }
  # A click at the last reported centre of a part.
  press() {
    local at x y
    at=$(reported_since 0 "at $1 " | tail -1)
    [ -n "$at" ] || fail "the page did not report where $1 is"
    read -r x y <<<"$at"
    xdotool mousemove $((x + dx)) $((y + dy)) click 1
  }
  # The window hands presses and keys to the page in two queues, so under load a key sent right
  # after a press can reach the page first: a press that moves the focus is made again (where its
  # part now is) until the page reports the focus where it was aimed, and only then are keys sent.
  focus_is() { [ "$(reported_since 0 "focus " | tail -1)" = "$1" ]; }
  press_to_focus() {
    for _ in 1 2 3; do
      press "$1"
      wait_for 10 focus_is "$2" && return 0
    done
    return 1
  }
  # press_until PART SINCE REPORT: presses the part until the page reports REPORT after line SINCE;
  # a press that found the part moved (a panel fitting its content) is made again where it now is.
  press_until() {
    for _ in 1 2 3; do
      press "$1"
      wait_for 10 seen_since "$2" "$3" && return 0
    done
    return 1
  }
  stored() { sqlite3 "$db" "SELECT text FROM segments WHERE file_id = '$file_id' ORDER BY idx;"; }

  export KERNO_TEST_PAGE_SCRIPT=$PAGE_REPORTS
  start_window
  xdotool mousemove 600 500 mousemove 640 400
  wait_for 20 logged "window check: offset " || fail "the page did not see the pointer"
  read -r dx dy <<<"$(reported_since 0 "offset " | tail -1)"
  wait_for 60 logged "window check: at recent-file " || fail "the welcome page listed no recent file"
  press_until recent-file 0 "at line " || fail "the file did not open"
  # The notice of an engine the program does not manage stands over the panel's lower buttons, as
  # it would for a user: it is put away first.
  if seen_since 0 "at notice "; then press notice; fi

  round=0
  for spec in "${ROUNDS[@]}"; do
    round=$((round + 1))
    read -r query replacement mode <<<"$spec"
    before=$(stored)
    expected=$(sed "s/$query/$replacement/g" <<<"$before")
    count=$(grep -o "$query" <<<"$before" | wc -l)
    [ "$count" -gt 0 ] || fail "round $round: the file holds no \"$query\""
    mark=$(lines_now)

    press_to_focus line editor || fail "round $round: a press on a line did not put the focus in the editor"
    xdotool key ctrl+f
    wait_for 20 seen_since "$mark" "at find-input " || fail "round $round: Ctrl+F did not open the panel"
    press_to_focus find-input find-replace-find-input || fail "round $round: a press on 查找 did not focus it"
    # Whatever the panel was seeded with goes; the letter is typed afresh.
    xdotool key ctrl+a BackSpace
    wait_for 20 seen_since "$mark" "position 尚未查找" || fail "round $round: the find field did not empty"
    typed=$(lines_now)
    xdotool type "$query"
    if [ "$mode" = after-matches ]; then
      wait_for 20 seen_since "$typed" "position 第 1/" || fail "round $round: the panel did not list the matches of \"$query\""
    fi
    xdotool key Return
    wait_for 20 seen_since "$typed" "position 第 " || fail "round $round: the panel lists no match after Enter"
    press_to_focus replace-input find-replace-replace-input || fail "round $round: a press on 替换为 did not focus it"
    xdotool key ctrl+a BackSpace
    xdotool type "$replacement"
    # The press on 全部替换… must not overtake the typed replacement.
    wait_for 20 seen_since "$typed" "replace-value \\[$replacement\\]" || fail "round $round: 替换为 does not hold \"$replacement\""
    press_until replace-all "$mark" "preview " || fail "round $round: 全部替换… did not open the preview"
    previewed=$(reported_since "$mark" "preview 将替换 " | tail -1 | grep -o '^[0-9]*')
    wait_for 20 seen_since "$mark" "at confirm " || fail "round $round: the preview has no confirm button"
    press_until confirm "$mark" "applying \|toast .*处并已保存" || fail "round $round: 确认替换并保存 did not start the replace-all"
    wait_for 120 seen_since "$mark" "toast .*处并已保存\|toast .*保存失败" || fail "round $round: the replace-all's save did not end"
    seen_since "$mark" "toast .*处并已保存" || fail "round $round: the replace-all's save failed: $(reported_since "$mark" "toast " | tail -1)"
    toasted=$(reported_since "$mark" "toast " | grep -o '已替换 [0-9]* 处并已保存' | tail -1 | grep -o '[0-9]*')
    after=$(stored)

    problems=()
    [ "$previewed" = "$count" ] || problems+=("the preview counts $previewed of $count matches;")
    [ "$toasted" = "$count" ] || problems+=("the toast counts ${toasted:-none} of $count matches;")
    if [ "$after" != "$expected" ]; then
      first=$(diff <(echo "$expected") <(echo "$after") | grep '^[<>]' | head -2 | tr '\n' ' ' || true)
      problems+=("the stored texts hold $(($(wc -c <<<"$expected") - $(wc -c <<<"$after"))) bytes fewer than the replaced ones: $first")
    fi
    if [ ${#problems[@]} -gt 0 ]; then
      lost+=("$round")
      echo "round $round ($query → $replacement, Enter $mode): ${problems[*]}"
    else
      echo "round $round ($query → $replacement, Enter $mode): $count matches replaced and stored"
    fi
  done
  import -window root "$ARTIFACTS/window-replace-all.png" || true
  [ ${#lost[@]} -eq 0 ] || fail "the replace-all stored other texts"
  exit 0
fi

prepare_window_data_root
# Rows with one, several or no "e", some starting or ending with it, timed two seconds each.
awk -v rows="$ROWS" 'BEGIN {
  split("college|第%d句 entrance exam|没有字母的第%d句|eleven %d trees|第%d段 free time|see %d more", forms, "|")
  for (i = 0; i < rows; i++) {
    t = i * 2
    printf "%d\n%02d:%02d:%02d,000 --> %02d:%02d:%02d,000\n", i + 1, int(t / 3600), int(t / 60) % 60, t % 60, int((t + 2) / 3600), int((t + 2) / 60) % 60, (t + 2) % 60
    printf forms[i % 6 + 1] "\n\n", i
  }
}' >"$work/替换.srt"
project=$("$KERNO" --invoke create_project_from_text "{\"name\":\"全部替换\",\"srcPath\":\"$work/替换.srt\"}")
file_id=$(python3 -c 'import json, sys; print(json.load(sys.stdin)["files"][0]["id"])' <<<"$project")
db=$XDG_DATA_HOME/studio.halvenmoor.kerno/kerno.sqlite3
[ "$(sqlite3 "$db" "SELECT count(*) FROM segments WHERE file_id = '$file_id';")" = "$ROWS" ] || fail "the project does not hold $ROWS rows"
bash "$HERE/with-xvfb.sh" bash "$0" "$KERNO" "$ARTIFACTS" --inside "$log" "$db" "$file_id"
echo "window replace-all passed"
