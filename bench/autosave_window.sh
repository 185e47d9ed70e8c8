#!/usr/bin/env bash
# Typing and autosave in the real window (GTK 3 + WebKitGTK 4.1, `kerno` with no arguments) on its own
# Xvfb screen (1400x900; the window is 1280x800), with KERNO_SKIP_BUNDLED_ASR=1. Set-up, untimed: a
# data root with a project made by "create_project_from_text" from an SRT file of COUNT segments. The
# page script (KERNO_TEST_PAGE_SCRIPT) opens the file from "最近文件" and types RUNS blocks of 20
# characters at the end of line 3 of the editor (the editor's own text input, 80 ms apart), each
# block after the footer shows "已自动保存". Probes, as the page benchmark's: a message-channel
# ping-pong (the longest stretch the main thread ran something else) and an animation-frame loop
# (the longest frame). Figures per block: the first key and the 400 ms after it (the status turns
# "即将自动保存…"), and the autosave, from the last key to "已自动保存". No anchor: read against one
# 60 Hz frame (16.7 ms). The figures come back in one desktop-log line.
# Usage: flock /tmp/kerno-xvfb.lock bench/autosave_window.sh build/kerno [COUNT] [RUNS]
set -euo pipefail
KERNO=$(realpath "$1")
COUNT=${2:-5000}
RUNS=${3:-10}
HERE=$(cd "$(dirname "$0")" && pwd)

# shellcheck source=window_bench_lib.sh
source "$HERE/window_bench_lib.sh"

if [ "${4:-}" = --inside ]; then
  window_bench_wait "$KERNO" "$5" autosave
  exit
fi

window_bench_data_root

window_bench_project 自动保存基准 "$COUNT" "这是第{n}条语段的正文，有两百来个字符的长访谈里常见的一句话，用来衡量打字和自动保存。"

read -r -d '' OPEN_AND_RUN <<JS || true
(async () => {
  const log = (message) => window.__KERNO_IPC__.invoke("ui_desktop_log", { level: "INFO", message });
  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
  const wait = async (what, check, limitMs = 300000) => {
    const t0 = performance.now();
    for (;;) {
      const v = check();
      if (v) return v;
      if (performance.now() - t0 > limitMs) throw new Error("timed out waiting for " + what);
      await sleep(20);
    }
  };
  const status = () => document.querySelector(".editor-status-footer-autosave")?.textContent ?? "";
  try {
    const row = await wait("the recent file", () => window.__KERNO_IPC__ && document.querySelector('[aria-label="最近文件"] li .ledger-row-main:not([disabled])'));
    row.click();
    await wait("the transcript", () => document.querySelectorAll(".cm-content .cm-line").length > 3);
    await sleep(1000);
    const figures = { count: $COUNT, firstKey: [], autosave: [], autosaveFrame: [] };
    for (let run = 0; run < $RUNS; run++) {
      await wait("the saved status", () => status() === "已自动保存");
      const line = document.querySelectorAll(".cm-content .cm-line")[2];
      const before = line.textContent;
      line.closest(".cm-content").focus();
      const range = document.createRange();
      range.selectNodeContents(line);
      range.collapse(false);
      const selection = window.getSelection();
      selection.removeAllRanges();
      selection.addRange(range);
      await sleep(300);
      let stop = startBlockingProbes();
      for (let k = 0; k < 20; k++) {
        document.execCommand("insertText", false, "字");
        if (k === 0) {
          await sleep(400);
          figures.firstKey.push(stop().longestBlockMs);
        } else await sleep(80);
      }
      if (document.querySelectorAll(".cm-content .cm-line")[2].textContent === before) throw new Error("typing did not reach the editor");
      stop = startBlockingProbes();
      await wait("the autosave", () => status() === "已自动保存");
      const a = stop();
      figures.autosave.push(a.longestBlockMs);
      figures.autosaveFrame.push(a.longestFrameMs);
    }
    await log("bench autosave window: " + JSON.stringify(figures));
  } catch (error) {
    await log("bench autosave window failed: " + (error && error.message ? error.message : String(error)));
  }
})();
JS
window_bench_run autosave "$HERE/blocking_probes_page.js" "$0" "$KERNO" "$COUNT" "$RUNS" --inside "$log"
node -e '
const line = process.argv[1];
const f = JSON.parse(line.slice(line.indexOf("{")));
const sorted = (v) => [...v].sort((a, b) => a - b);
const median = (v) => sorted(v)[Math.floor(v.length / 2)];
const list = (v) => v.map((x) => x.toFixed(0)).join(", ");
console.log(`typing and autosave in the window, ${f.count} segments, ${f.autosave.length} blocks (one 60 Hz frame = 16.7 ms)`);
console.log(`  first key and the 400 ms after it, longest block: median ${median(f.firstKey).toFixed(1)} ms [${Math.min(...f.firstKey).toFixed(0)}-${Math.max(...f.firstKey).toFixed(0)}] (each ${list(f.firstKey)})`);
console.log(`  last key to saved, longest block: median ${median(f.autosave).toFixed(1)} ms [${Math.min(...f.autosave).toFixed(0)}-${Math.max(...f.autosave).toFixed(0)}] (each ${list(f.autosave)})`);
console.log(`  last key to saved, longest frame: median ${median(f.autosaveFrame).toFixed(1)} ms (each ${list(f.autosaveFrame)})`);
' "$line"
