#!/usr/bin/env bash
# Long saves in the real window under Xvfb: the page goes through its command bridge as a person's
# edits would, saving two 3,000-row files at once (their lists go in slices, which then interleave),
# every row's text changed (quotes, backslashes, braces, characters of four bytes). Each save must
# answer that the file holds the list as sent, and the database must hold each file's texts exactly.
# A slice of no call under way, and one out of order, must be refused and store nothing.
set -euo pipefail
KERNO=$1
ARTIFACTS=$2
HERE=$(cd "$(dirname "$0")" && pwd)
ROWS=3000

# shellcheck source=window-lib.sh
source "$HERE/window-lib.sh"
fail() { fail_showing window-long-save "$1"; }

# Row i of file k is saved with this text; the shell writes the same below.
read -r -d '' PAGE_SCRIPT <<'JS' || true
(async () => {
  const ipc = window.__KERNO_IPC__;
  const say = (message) => ipc.invoke("ui_desktop_log", { level: "INFO", message: "window check: " + message });
  const post = (message) => window.webkit.messageHandlers.ipc.postMessage(message).then(() => "taken", () => "refused");
  try {
    const ids = window.__LONG_SAVE_FILES__;
    const saves = ids.map(async (fileId, k) => {
      const { segments } = await ipc.invoke("load_file", { fileId });
      const edited = segments.map((s, i) => ({ ...s, text: `文件${k}第${i}句 "引号" \\反斜杠 {括号} [方括] 😀${"长".repeat(i % 40)}` }));
      const answer = await ipc.invoke("file_save_segments", { fileId, segments: edited, countHits: false, explicitPairs: [], learnBaselineTexts: [] });
      return `${answer.storedCount}/${answer.changedRows.length}`;
    });
    say(`saved ${(await Promise.all(saves)).join(" ")}`);
    say(`stale slice ${await post("\u0001slice 77 1 2\n]}")}`);
    const first = await post('\u0001slice 78 0 3\n{"cmd":"file_save_segments","args":{"fileId":"' + ids[0] + '","segments":[');
    say(`out of order ${first} ${await post("\u0001slice 78 2 3\n]}}")} ${await post("\u0001slice 78 1 3\n")}`);
  } catch (error) {
    say(`failed ${JSON.stringify(error)}`);
  }
})();
JS

expected() {
  python3 - "$1" "$ROWS" <<'PY'
import sys
k, rows = int(sys.argv[1]), int(sys.argv[2])
for i in range(rows):
    print(f'文件{k}第{i}句 "引号" \\反斜杠 {{括号}} [方括] 😀' + "长" * (i % 40))
PY
}

if [ "${3:-}" = --inside ]; then
  log=$4
  db=$5
  shift 5
  files=("$@")
  ids_json=$(printf '"%s",' "${files[@]}")
  export KERNO_TEST_PAGE_SCRIPT="window.__LONG_SAVE_FILES__ = [${ids_json%,}]; $PAGE_SCRIPT"
  start_window
  wait_for 240 logged "window check: saved \|window check: failed " || fail "the saves did not end"
  logged "window check: failed " && fail "a save failed: $(grep -o 'window check: failed .*' "$log")"
  grep -q "window check: saved $ROWS/0 $ROWS/0" "$log" || fail "a save did not store the list as sent: $(grep -o 'window check: saved .*' "$log")"
  wait_for 30 logged "window check: out of order " || fail "the stray slices got no answer"
  grep -q "window check: stale slice refused" "$log" || fail "a slice of no call under way was taken"
  grep -q "window check: out of order taken refused refused" "$log" ||
    fail "slices out of order were not refused: $(grep -o 'window check: out of order .*' "$log")"
  for k in "${!files[@]}"; do
    stored=$(sqlite3 "$db" "SELECT text FROM segments WHERE file_id = '${files[$k]}' ORDER BY idx;")
    if [ "$stored" != "$(expected "$k")" ]; then
      fail "file $k holds other texts than were saved: $(diff <(expected "$k") <(echo "$stored") | grep '^[<>]' | head -2 | tr '\n' ' ')"
    fi
  done
  import -window root "$ARTIFACTS/window-long-save.png" || true
  exit 0
fi

prepare_window_data_root
files=()
for k in 0 1; do
  awk -v rows="$ROWS" 'BEGIN {
    for (i = 0; i < rows; i++) {
      t = i * 2
      printf "%d\n%02d:%02d:%02d,000 --> %02d:%02d:%02d,000\n第%d句\n\n", i + 1, int(t / 3600), int(t / 60) % 60, t % 60, int((t + 2) / 3600), int((t + 2) / 60) % 60, (t + 2) % 60, i
    }
  }' >"$work/长文件$k.srt"
  project=$("$KERNO" --invoke create_project_from_text "{\"name\":\"长保存$k\",\"srcPath\":\"$work/长文件$k.srt\"}")
  files+=("$(python3 -c 'import json, sys; print(json.load(sys.stdin)["files"][0]["id"])' <<<"$project")")
done
db=$XDG_DATA_HOME/studio.halvenmoor.kerno/kerno.sqlite3
bash "$HERE/with-xvfb.sh" bash "$0" "$KERNO" "$ARTIFACTS" --inside "$log" "$db" "${files[@]}"
echo "window long save passed"
