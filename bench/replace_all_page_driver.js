// The replace-all apply benchmark as it runs inside the page (the browser benchmark evaluates this
// file in the page; the window benchmark hands it to the window as its page script). With the file
// open in the editor and one match in each of its segments, each run alternates with its anchor:
// - anchor: `String.prototype.replaceAll` over the same texts, timed with `performance.now()`;
// - program: the find panel opened (Ctrl+F), searched and its replace-all preview open (untimed), then from the click
//   on "确认替换并保存" to the animation frame whose editor rows show the replacement ("shown"), and
//   to the frame after the panel closed once the save came back ("saved"); the longest gap between
//   animation frames meanwhile is kept too.
// Runs alternate the direction (query → replacement, then back), so every run replaces every match.
/* eslint-disable */
const replaceAllBenchNextFrame = () => new Promise((resolve) => requestAnimationFrame(() => resolve(performance.now())));
async function replaceAllBenchWaitFor(what, check, timeoutMs = 300000) {
  const t0 = performance.now();
  for (;;) {
    const value = check();
    if (value) return value;
    if (performance.now() - t0 > timeoutMs) throw new Error(`replace-all bench: timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 25));
  }
}
const replaceAllBenchButton = (root, name) => [...root.querySelectorAll("button")].find((b) => b.getAttribute("aria-label") === name || b.textContent.trim() === name);

// Untimed: the panel opened with Ctrl+F from the transcript, searched, and the preview shown.
async function replaceAllBenchPrepare(from, to, count) {
  const setInput = (input, value) => {
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(input, value);
    input.dispatchEvent(new Event("input", { bubbles: true }));
  };
  const content = await replaceAllBenchWaitFor("the transcript", () => document.querySelector(".cm-content"));
  content.focus();
  content.dispatchEvent(new KeyboardEvent("keydown", { key: "f", code: "KeyF", ctrlKey: true, bubbles: true, cancelable: true }));
  const panel = await replaceAllBenchWaitFor("the find panel", () => document.getElementById("find-replace-v2"));
  setInput(await replaceAllBenchWaitFor("the find input", () => document.getElementById("find-replace-find-input")), from);
  setInput(document.getElementById("find-replace-replace-input"), to);
  await replaceAllBenchNextFrame();
  replaceAllBenchButton(panel, "查找").click();
  await replaceAllBenchWaitFor("the match count", () => panel.textContent.includes(`第 1/${count} 处`));
  replaceAllBenchButton(panel, "全部替换…").click();
  const preview = await replaceAllBenchWaitFor("the preview", () => document.getElementById("find-replace-v2-preview"));
  await replaceAllBenchWaitFor("the preview rows", () => preview.querySelector(".floating-segment-item"));
  await replaceAllBenchNextFrame();
}

// Timed: from the click on "确认替换并保存" to the rows shown and to the panel closed after the save.
// With `untilShown`, it returns once the rows show the replacement (the save goes on).
async function replaceAllBenchConfirm(from, to, untilShown = false) {
  const rows = () => [...document.querySelectorAll(".cm-content .cm-line")].map((line) => line.textContent);
  const confirm = replaceAllBenchButton(document.getElementById("find-replace-v2-preview"), "确认替换并保存");
  let last = performance.now();
  let longestFrame = 0;
  let shown = null;
  const t0 = performance.now();
  confirm.click();
  for (;;) {
    const now = await replaceAllBenchNextFrame();
    longestFrame = Math.max(longestFrame, now - last);
    last = now;
    const visible = rows();
    if (shown === null && visible.length > 0 && visible.some((r) => r.includes(to)) && !visible.some((r) => r.includes(from))) shown = now - t0;
    if (shown !== null && untilShown) return { shown, saved: null, longestFrame };
    if (shown !== null && !document.getElementById("find-replace-v2-preview") && !document.getElementById("find-replace-v2")) break;
    if (now - t0 > 300000) throw new Error("replace-all bench: the replacement did not finish");
  }
  const saved = performance.now() - t0;
  // The success notice fades before the next run.
  await new Promise((resolve) => setTimeout(resolve, 300));
  return { shown, saved, longestFrame };
}

// The runs, each alternating the anchor with the program.
async function replaceAllApplyBench(config) {
  const { runs, texts, query, replacement } = config;
  const figures = { matches: texts.length, anchor: [], shown: [], saved: [], longestFrame: [] };
  let from = query;
  let to = replacement;
  let current = texts;
  for (let run = 0; run < runs; run += 1) {
    await replaceAllBenchPrepare(from, to, texts.length);
    const list = current;
    const a0 = performance.now();
    const replaced = list.map((t) => t.replaceAll(from, to));
    figures.anchor.push(performance.now() - a0);
    const program = await replaceAllBenchConfirm(from, to);
    figures.shown.push(program.shown);
    figures.saved.push(program.saved);
    figures.longestFrame.push(program.longestFrame);
    current = replaced;
    [from, to] = [to, from];
  }
  return figures;
}
