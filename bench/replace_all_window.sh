#!/usr/bin/env bash
# Replace-all applied in the real window (GTK 3 + WebKitGTK 4.1, `kerno` with no arguments) on its
# own Xvfb screen (1400x900; the window is 1280x800), with KERNO_SKIP_BUNDLED_ASR=1. Set-up, untimed:
# a data root with a project made by "create_project_from_text" from an SRT file of COUNT segments,
# one match of the query in each. The page script (KERNO_TEST_PAGE_SCRIPT, as the window checks use
# it) opens the file from "最近文件" and runs `replace_all_page_driver.js`, the same in-page driver as
# the browser benchmark: RUNS runs, each alternating the anchor (`String.prototype.replaceAll` over
# the same texts) with the program (confirm → rows shown → panel closed after the save). The
# figures come back in one desktop-log line.
# Usage: flock /tmp/kerno-xvfb.lock bench/replace_all_window.sh build/kerno [COUNT] [RUNS]
set -euo pipefail
KERNO=$(realpath "$1")
COUNT=${2:-10000}
RUNS=${3:-5}
HERE=$(cd "$(dirname "$0")" && pwd)
QUERY=语段
REPLACEMENT=片段

# shellcheck source=window_bench_lib.sh
source "$HERE/window_bench_lib.sh"

if [ "${4:-}" = --inside ]; then
  window_bench_wait "$KERNO" "$5" replace_all
  exit
fi

window_bench_data_root

window_bench_project 替换基准 "$COUNT" "这是第{n}条${QUERY}的正文，用来衡量全部替换的预览。"

read -r -d '' OPEN_AND_RUN <<JS || true
(async () => {
  const log = (message) => window.__KERNO_IPC__.invoke("ui_desktop_log", { level: "INFO", message });
  try {
    const wait = async (check) => { for (;;) { const v = check(); if (v) return v; await new Promise((r) => setTimeout(r, 100)); } };
    const row = await wait(() => window.__KERNO_IPC__ && document.querySelector('[aria-label="最近文件"] li .ledger-row-main:not([disabled])'));
    row.click();
    await wait(() => document.querySelector(".cm-content .cm-line"));
    await new Promise((r) => setTimeout(r, 1000));
    const texts = Array.from({ length: $COUNT }, (_, i) => "这是第" + (i + 1) + "条$QUERY的正文，用来衡量全部替换的预览。");
    const figures = await replaceAllApplyBench({ runs: $RUNS, texts, query: "$QUERY", replacement: "$REPLACEMENT" });
    await log("bench replace_all window: " + JSON.stringify(figures));
  } catch (error) {
    await log("bench replace_all window failed: " + (error && error.message ? error.message : String(error)));
  }
})();
JS
window_bench_run replace_all "$HERE/replace_all_page_driver.js" "$0" "$KERNO" "$COUNT" "$RUNS" --inside "$log"
node -e '
const line = process.argv[1];
const json = line.slice(line.indexOf("{"));
const f = JSON.parse(json);
const median = (v) => [...v].sort((a, b) => a - b)[Math.floor(v.length / 2)];
const list = (v) => v.map((x) => x.toFixed(0)).join(", ");
console.log(`replace-all apply in the window, ${f.matches} matches, ${f.anchor.length} runs alternated`);
console.log(`  anchor (String.replaceAll over the same texts): median ${median(f.anchor).toFixed(1)} ms, max ${Math.max(...f.anchor).toFixed(1)} ms`);
console.log(`  confirm to the replaced rows shown: median ${median(f.shown).toFixed(0)} ms (each ${list(f.shown)})`);
console.log(`  confirm to the panel closed after the save: median ${median(f.saved).toFixed(0)} ms (each ${list(f.saved)})`);
console.log(`  longest frame meanwhile: median ${median(f.longestFrame).toFixed(0)} ms (each ${list(f.longestFrame)})`);
' "$line"
