// Rows the engine doubted keep their mark in the transcript list after the finishing toast and a
// reload, under a real `kerno --serve` at 1280x800: the mark comes from the segments' stored
// flag, so a file saved with two doubted rows of three shows it on exactly those two.
import { mkdtemp, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import type { Locator, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, test } from "vitest";
import type { SegmentDto } from "../../src/ipc/projectTypes";
import { ARTIFACTS_DIR, launchChromium, startKernoServe, type KernoServe } from "./harness";
import { srtOf } from "./srtFixture";
import { invokeInPage, openFileFromLedger, openWorkspacePage, waitForWelcome } from "./workspacePage";

let kerno: KernoServe;
let browser: Awaited<ReturnType<typeof launchChromium>>;
let page: Page;
let workDir: string;
const policyErrors: string[] = [];
let file: { id: string; name: string };

const DOUBTED = [true, false, true];
const lines = () => page.locator(".cm-content .cm-line");

// The pixels of a strip 6 px wide along a row's left edge, where the mark's bar sits.
async function leftEdge(line: Locator): Promise<Buffer> {
  const box = await line.boundingBox();
  if (!box) throw new Error("row not rendered");
  return page.screenshot({ clip: { x: box.x, y: box.y + 6, width: 6, height: Math.max(4, box.height - 12) } });
}

beforeAll(async () => {
  workDir = await mkdtemp(join(tmpdir(), "kerno-e2e-low-confidence-"));
  kerno = await startKernoServe();
  browser = await launchChromium();
  page = await openWorkspacePage(browser.context, kerno.url, policyErrors);
  const srtPath = join(workDir, "访谈.srt");
  await writeFile(srtPath, srtOf(["you know the wall", "hello there", "on on the and"], 2));
  const project = await invokeInPage<{ files: { id: string; name: string }[] }>(page, "create_project_from_text", { name: "存疑稿", srcPath: srtPath });
  file = project.files[0];
  const stored = (await invokeInPage<{ segments: SegmentDto[] }>(page, "load_file", { fileId: file.id })).segments;
  const segments = stored.map((s, i) => ({ ...s, confidence: DOUBTED[i] ? 0.2 : 0.9, low_confidence: DOUBTED[i] }));
  await invokeInPage(page, "file_save_segments", { fileId: file.id, segments, countHits: false, explicitPairs: [], learnBaselineTexts: [] });
}, 120_000);

afterAll(async () => {
  await browser?.close();
  await kerno?.stop();
  if (workDir) await rm(workDir, { recursive: true, force: true });
});

describe("low-confidence rows", () => {
  test("are marked in the list after a reload, on exactly the stored rows", async () => {
    const stored = (await invokeInPage<{ segments: SegmentDto[] }>(page, "load_file", { fileId: file.id })).segments;
    expect(stored.map((s) => s.low_confidence)).toEqual(DOUBTED);
    await page.reload();
    await waitForWelcome(page);
    await openFileFromLedger(page, file.name);
    await expect.poll(() => lines().count()).toBe(3);
    const marked = await lines().evaluateAll((rows) => rows.map((row) => row.classList.contains("cm-transcript-row-low-confidence")));
    expect(marked).toEqual(DOUBTED);
    // The row's title, or the page's own tooltip once it has taken the title over.
    const tooltip = () => lines().nth(2).evaluate((row) => row.getAttribute("data-kerno-tooltip") || row.getAttribute("title"));
    expect(await tooltip()).toBe("识别置信度低：请对照原声核对");
    // Neither of rows 2 and 3 is the selected one: only the mark tells their left edges apart.
    await page.mouse.move(1270, 790);
    expect((await leftEdge(lines().nth(2))).equals(await leftEdge(lines().nth(1)))).toBe(false);
    await page.screenshot({ path: join(ARTIFACTS_DIR, "low-confidence-rows.png") });
    expect(policyErrors).toEqual([]);
  });
});
