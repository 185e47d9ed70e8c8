// The editor at 1280x800 against a real `kerno --serve`, as a proofreader meets it: the font submenu
// opened from a low row stays inside the window and names only the families installed here; typing
// over the whole transcript selected with Ctrl+A, or over rows selected with Shift and the arrows,
// a page key or a click, is refused with a notice that says why and stores nothing; the
// settings window's title-bar tooltip is the page's own and goes with the window.
import { execFile } from "node:child_process";
import { mkdir, mkdtemp, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { promisify } from "node:util";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, test } from "vitest";
import { MULTI_LINE_EDIT_REFUSED_MESSAGE } from "../../src/services/editor/transcript/transcriptGuards";
import { TRANSCRIPT_FONT_CANDIDATES, transcriptFontFamilyDisplayLabel } from "../../src/services/editor/transcriptFontCatalog";
import { ARTIFACTS_DIR, launchChromium, startKernoServe, type KernoServe } from "./harness";
import { srtOf } from "./srtFixture";
import { invokeInPage, openFileFromLedger, openWorkspacePage, waitForWelcome } from "./workspacePage";

const WINDOW = { width: 1280, height: 800 };
// Every wait of a test within its own time-out, on a loaded machine.
const WAIT = { timeout: 60_000 };
let kerno: KernoServe;
let browser: Awaited<ReturnType<typeof launchChromium>>;
let page: Page;
let workDir: string;
const policyErrors: string[] = [];
const texts = Array.from({ length: 40 }, (_, i) => `第${i + 1}条语段的正文`);
const lines = () => page.locator(".cm-content .cm-line");
const row = (i: number) => lines().filter({ hasText: new RegExp(`^${texts[i]}$`) });
let opened: { id: string; name: string };
const storedTexts = async () => (await invokeInPage<{ segments: { text: string }[] }>(page, "load_file", { fileId: opened.id })).segments.map((s) => s.text);
const toasts = () => page.getByRole("region", { name: "通知" });

// The families of the installed fonts, as the platform's font configuration lists them.
async function installedFamilies(): Promise<Set<string>> {
  const { stdout } = await promisify(execFile)("fc-list", [":", "family"]);
  return new Set(stdout.split("\n").flatMap((line) => line.split(",")).map((f) => f.trim()).filter(Boolean));
}

beforeAll(async () => {
  await mkdir(ARTIFACTS_DIR, { recursive: true });
  workDir = await mkdtemp(join(tmpdir(), "kerno-e2e-editor-notices-"));
  kerno = await startKernoServe();
  browser = await launchChromium();
  page = await openWorkspacePage(browser.context, kerno.url, policyErrors);
  const path = join(workDir, "校对.srt");
  await writeFile(path, srtOf(texts, 2));
  const project = await invokeInPage<{ files: { id: string; name: string }[] }>(page, "create_project_from_text", { name: "校对", srcPath: path });
  opened = project.files[0];
  await page.reload();
  await waitForWelcome(page);
  await openFileFromLedger(page, opened.name);
});

afterAll(async () => {
  await browser?.close();
  await kerno?.stop();
  if (workDir) await rm(workDir, { recursive: true, force: true });
});

describe("editing at 1280x800", () => {
  test("the font submenu of a row near the bottom stays inside the window and names only installed families", async () => {
    const installed = await installedFamilies();
    const expected = TRANSCRIPT_FONT_CANDIDATES.filter((family) => installed.has(family)).map(transcriptFontFamilyDisplayLabel);
    expect(expected.length).toBeGreaterThan(0);
    // The lowest row that shows whole above the footer.
    const footerTop = (await page.locator("footer.editor-status-footer").boundingBox())!.y;
    const boxes = await lines().evaluateAll((els) => els.map((el) => el.getBoundingClientRect().toJSON() as DOMRect));
    const low = boxes.map((b, i) => ({ b, i })).filter(({ b }) => b.bottom <= footerTop && b.top > 0).at(-1)!;
    expect(low.b.top).toBeGreaterThan(WINDOW.height / 2);
    await lines().nth(low.i).click({ button: "right", position: { x: low.b.width - 20, y: low.b.height / 2 } });
    await page.getByRole("menuitem", { name: /文本外观/ }).hover();
    await page.getByRole("menuitem", { name: /^字体/ }).hover();
    const fontMenu = page.getByRole("menuitem", { name: /^字体/ }).getByRole("menu");
    await fontMenu.waitFor();
    await expect.poll(async () => {
      const box = (await fontMenu.boundingBox())!;
      return box.x >= 0 && box.y >= 0 && box.x + box.width <= WINDOW.width && box.y + box.height <= WINDOW.height;
    }).toBe(true);
    // The catalogue of installed fonts is built once the page is idle after the open.
    await expect.poll(() => fontMenu.getByRole("menuitemcheckbox").allTextContents()).toEqual(expected.map((label, i) => (i === 0 ? `${label}✓` : label)));
    await page.keyboard.press("Escape");
    await expect.poll(() => page.getByRole("menu").count()).toBe(0);
  });

  test("Ctrl+A then typing leaves the transcript as it was and says why", async () => {
    await lines().nth(2).click();
    await page.keyboard.press("Control+a");
    // The whole transcript shows selected (its rows in view, then the last one).
    await expect.poll(() => page.evaluate(() => String(getSelection()).includes(`第40条`))).toBe(true);
    await page.keyboard.type("改");
    await toasts().getByText(MULTI_LINE_EDIT_REFUSED_MESSAGE).waitFor();
    // The editor draws the rows in view and the one with the caret: each is a row as it was.
    const shown = await lines().allTextContents();
    expect(shown.length).toBeGreaterThan(1);
    expect(shown.filter((text) => !texts.includes(text))).toEqual([]);
  });

  test("the settings window's title-bar tooltip is the page's own and goes when the window closes", async () => {
    // The platform's own tooltip would come from a title attribute, read before the page can take it.
    const platformTooltips = () => page.locator('[title^="拖拽标题栏"]').count();
    await page.locator(".editor-toolbar").getByRole("button", { name: /^设置/ }).click();
    const settings = page.getByRole("dialog", { name: "设置" });
    await settings.waitFor();
    expect(await platformTooltips()).toBe(0);
    await settings.locator(".floating-panel-titlebar h2").hover();
    const tooltip = page.getByRole("tooltip");
    await tooltip.getByText("拖拽标题栏移动；拖边或角调整大小", { exact: false }).waitFor();
    expect(await platformTooltips()).toBe(0);
    await page.keyboard.press("Escape");
    await settings.waitFor({ state: "detached" });
    expect(await tooltip.count()).toBe(0);
    expect(await platformTooltips()).toBe(0);
    expect(policyErrors).toEqual([]);
  });

  test("keys that select several rows refuse what is typed over them; the rows stay as stored", async () => {
    expect(await storedTexts()).toEqual(texts);
    const notice = toasts().getByText(MULTI_LINE_EDIT_REFUSED_MESSAGE);
    await notice.waitFor({ state: "detached", ...WAIT });
    const selectedRows = () => page.locator(".cm-line.cm-transcript-row-primary, .cm-line.cm-transcript-row-in").allTextContents();
    const fill = (i: number) => row(i).evaluate((el) => getComputedStyle(el).backgroundColor);
    await row(2).click();
    await page.keyboard.press("Shift+ArrowDown");
    await page.keyboard.press("Shift+ArrowDown");
    await expect.poll(selectedRows, WAIT).toEqual(texts.slice(2, 5));
    // The three rows show washed, the next one not.
    expect(new Set([await fill(2), await fill(3), await fill(4)]).has(await fill(5))).toBe(false);
    await page.screenshot({ path: join(ARTIFACTS_DIR, "editor-shift-rows.png") });
    await page.keyboard.type("Q");
    await notice.waitFor(WAIT);
    for (const key of ["Backspace", "Delete", "Shift+ArrowUp", "Q"]) await page.keyboard.press(key);
    await expect.poll(selectedRows, WAIT).toEqual(texts.slice(2, 4));
    // Shift+click from row 7 to row 9.
    await row(6).click();
    await row(8).click({ modifiers: ["Shift"] });
    await expect.poll(selectedRows, WAIT).toEqual(texts.slice(6, 9));
    await page.keyboard.type("Q");
    // An input method's composition, committed.
    const cdp = await page.context().newCDPSession(page);
    await cdp.send("Input.imeSetComposition", { text: "pin", selectionStart: 3, selectionEnd: 3 });
    await cdp.send("Input.insertText", { text: "拼" });
    await cdp.detach();
    // A plain press on the row shown last of a Shift+click selection leaves it alone selected, and
    // typing edits it; the save carries every row as the editor holds it.
    await row(6).click();
    await row(8).click({ modifiers: ["Shift"] });
    await row(8).click();
    await expect.poll(selectedRows, WAIT).toEqual([texts[8]]);
    await page.keyboard.press("End");
    await page.keyboard.type("Z");
    // Shift+PageDown from inside row 12 selects text into the rows below.
    await row(11).click();
    await row(11).click();
    await page.keyboard.press("Shift+PageDown");
    await page.keyboard.type("Q");
    await page.keyboard.press("Control+s");
    const edited = texts.map((t, i) => (i === 8 ? `${t}Z` : t));
    await expect.poll(storedTexts, WAIT).toEqual(edited);
    // After a reload the stored rows are the same.
    await page.reload();
    await waitForWelcome(page);
    expect(await storedTexts()).toEqual(edited);
  });
});
