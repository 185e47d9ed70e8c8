// Nothing typed is lost when the page goes away, against a real `kerno --serve`: a reload right after
// typing asks first and the typed text is in the database after it; closing the tab stores it too; a
// pending save too long for the way out is offered back after the reload, and after the server is
// started again on another port (the page's draft is kept under the data root, not in the origin's
// storage); and after the page's renderer crashes, the reloaded page tells so, opens the file again and
// offers its unsaved text back.
// Each case types while an autosave is held open (the page's test hook), so that the text typed last
// is unsaved for certain when the page goes; what counts is read from the database file.
import { execFile } from "node:child_process";
import { mkdtemp, readdir, readFile, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { promisify } from "node:util";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, test } from "vitest";
import { launchChromium, startKernoServe, type KernoServe } from "./harness";
import { srtOf } from "./srtFixture";
import { invokeInPage, openFileFromLedger, openWorkspacePage, waitForWelcome, turnTestHooksOn } from "./workspacePage";

type TestFile = { id: string; name: string };
type HoldWindow = { __KERNO_TEST_HOLD_SAVE__?: () => Promise<void>; __saveHeld?: boolean };

let kerno: KernoServe;
let browser: Awaited<ReturnType<typeof launchChromium>>;
let page: Page;
let workDir: string;
let shortFile: TestFile;
let longFile: TestFile;
let hugeFile: TestFile;
const policyErrors: string[] = [];

// Thirty-four characters, the length of what the user trial lost part of.
const TYPED = "甲乙丙丁戊己庚辛壬癸子丑寅卯辰巳午未申酉戌亥天地玄黄宇宙洪荒日月盈昃";

async function storedText(file: TestFile, idx: number): Promise<string> {
  const sql = `SELECT hex(text) FROM segments WHERE file_id = '${file.id}' AND idx = ${idx};`;
  const { stdout } = await promisify(execFile)("sqlite3", [join(kerno.dataRoot, "kerno.sqlite3"), sql]);
  return Buffer.from(stdout.trim(), "hex").toString("utf8");
}

async function hooksOn(p: Page) {
  await turnTestHooksOn(p);
}

const draftsDir = () => join(kerno.dataRoot, "drafts");

// The tab's start page with no draft left from an earlier case.
async function freshStart(p: Page) {
  await rm(draftsDir(), { recursive: true, force: true });
  await p.reload();
  await waitForWelcome(p);
}

async function openFile(p: Page, file: TestFile) {
  await freshStart(p);
  await openFileFromLedger(p, file.name);
  await expect.poll(() => p.evaluate(() => window.__KERNO_TEST_EDITOR__?.autoSaveStatus() ?? null)).toBe("saved");
}

// Types `first` at the end of line `idx`, waits until its autosave is held open after its command,
// then types `rest`: the database has `first`, `rest` is unsaved and in the segment list.
async function typeWhileSaveHeld(p: Page, idx: number, first: string, rest: string) {
  await p.evaluate(() => {
    const w = window as unknown as HoldWindow;
    w.__saveHeld = false;
    w.__KERNO_TEST_HOLD_SAVE__ = () =>
      new Promise<void>(() => {
        w.__saveHeld = true;
      });
  });
  await p.locator(".cm-content .cm-line").nth(idx).click();
  await p.keyboard.press("End");
  await p.keyboard.type(first);
  await expect.poll(() => p.evaluate(() => (window as unknown as HoldWindow).__saveHeld), { timeout: 15_000 }).toBe(true);
  await p.keyboard.type(rest);
  await expect.poll(() => p.evaluate((i) => window.__KERNO_TEST_EDITOR__?.segments()[i]?.text ?? "", idx)).toContain(rest);
}

// Whether a draft kept under the data root holds the text.
async function draftsHolding(text: string): Promise<boolean> {
  const names = await readdir(draftsDir()).catch(() => [] as string[]);
  const texts = await Promise.all(names.map((name) => readFile(join(draftsDir(), name), "utf8").catch(() => "")));
  return texts.some((t) => t.includes(text));
}

// The file's kept draft as stored, or null.
async function keptDraft(file: TestFile): Promise<{ changed?: { text?: string }[]; sentOnExit?: boolean } | null> {
  const text = await readFile(join(draftsDir(), `${file.id}.json`), "utf8").catch(() => null);
  return text === null ? null : JSON.parse(text);
}

async function createProject(name: string, texts: string[]): Promise<TestFile> {
  const path = join(workDir, `${name}.srt`);
  await writeFile(path, srtOf(texts, 2));
  const project = await invokeInPage<{ files: TestFile[] }>(page, "create_project_from_text", { name, srcPath: path });
  return project.files[0];
}

beforeAll(async () => {
  workDir = await mkdtemp(join(tmpdir(), "kerno-e2e-exit-"));
  kerno = await startKernoServe();
  browser = await launchChromium();
  page = await openWorkspacePage(browser.context, kerno.url, policyErrors, hooksOn);
  shortFile = await createProject("离开页面", Array.from({ length: 12 }, (_, i) => `第${i + 1}句`));
  // Its save is well over the 64 KiB a keepalive request may carry.
  longFile = await createProject("长文件离开", Array.from({ length: 900 }, (_, i) => `第${i + 1}句，一段足够长的转写文字用来撑大保存的请求`));
  hugeFile = await createProject("服务重启", Array.from({ length: 2000 }, (_, i) => `第${i + 1}句，两千行的文件`));
});

afterAll(async () => {
  await browser?.close();
  await kerno?.stop();
  if (workDir) await rm(workDir, { recursive: true, force: true });
});

describe("leaving the page with unsaved text", () => {
  test("a reload right after typing asks first, and every typed character is in the database after it", async () => {
    await openFile(page, shortFile);
    await typeWhileSaveHeld(page, 3, "一", TYPED);
    expect(await storedText(shortFile, 3)).toBe("第4句一");
    const dialogs: string[] = [];
    page.once("dialog", (dialog) => {
      dialogs.push(dialog.type());
      void dialog.accept();
    });
    await page.reload();
    expect(dialogs).toEqual(["beforeunload"]);
    await expect.poll(() => storedText(shortFile, 3), { timeout: 15_000 }).toBe(`第4句一${TYPED}`);
    // The save arrived: nothing is offered back.
    await waitForWelcome(page);
    await expect.poll(() => draftsHolding(TYPED), { timeout: 15_000 }).toBe(false);
    expect(await page.getByRole("alertdialog").count()).toBe(0);
  });

  test("closing the tab right after typing stores every typed character", async () => {
    const tab = await openWorkspacePage(browser.context, kerno.url, policyErrors, hooksOn);
    await openFile(tab, shortFile);
    await typeWhileSaveHeld(tab, 5, "二", TYPED);
    expect(await storedText(shortFile, 5)).toBe("第6句二");
    tab.on("dialog", (dialog) => void dialog.accept());
    await tab.close({ runBeforeUnload: true });
    await expect.poll(() => storedText(shortFile, 5), { timeout: 15_000 }).toBe(`第6句二${TYPED}`);
    // The draft the tab sent on its way out is the last thing it writes (drafts it wrote before land
    // after it, if at all, without replacing it): the case ends once that one is kept.
    await expect
      .poll(async () => {
        const draft = await keptDraft(shortFile);
        return draft?.sentOnExit === true && (draft.changed ?? []).some((s) => s.text === `第6句二${TYPED}`);
      }, { timeout: 15_000 })
      .toBe(true);
  });

  test("a pending save too long for the way out is offered back after the reload and stored when taken", async () => {
    await openFile(page, longFile);
    await typeWhileSaveHeld(page, 7, "三", TYPED);
    page.once("dialog", (dialog) => void dialog.accept());
    await page.reload();
    const offer = page.getByRole("alertdialog", { name: "找到未保存的修改" });
    await offer.waitFor({ timeout: 30_000 });
    expect(await offer.textContent()).toContain("长文件离开");
    expect(await storedText(longFile, 7)).toBe("第8句，一段足够长的转写文字用来撑大保存的请求三");
    await offer.getByRole("button", { name: "恢复修改" }).click();
    await expect.poll(() => storedText(longFile, 7), { timeout: 15_000 }).toBe(`第8句，一段足够长的转写文字用来撑大保存的请求三${TYPED}`);
    expect(await page.locator(".cm-content .cm-line").nth(7).textContent()).toBe(`第8句，一段足够长的转写文字用来撑大保存的请求三${TYPED}`);
  });

  test("a draft too long for the way out outlives the server: started again on another port, the page offers it back", async () => {
    // Servers of their own on the same data folder, so that stopping the first keeps it.
    const first = await startKernoServe({ sharedDataOf: kerno });
    const tab = await openWorkspacePage(browser.context, first.url, policyErrors, hooksOn);
    await openFile(tab, hugeFile);
    await typeWhileSaveHeld(tab, 7, "五", TYPED);
    await expect.poll(() => draftsHolding(TYPED), { timeout: 15_000 }).toBe(true);
    await first.stop();
    await tab.close();
    const second = await startKernoServe({ sharedDataOf: kerno });
    try {
      expect(second.origin).not.toBe(first.origin);
      const again = await openWorkspacePage(browser.context, second.url, policyErrors, hooksOn);
      const offer = again.getByRole("alertdialog", { name: "找到未保存的修改" });
      await offer.waitFor({ timeout: 30_000 });
      expect(await offer.textContent()).toContain("服务重启");
      expect(await storedText(hugeFile, 7)).toBe("第8句，两千行的文件五");
      await offer.getByRole("button", { name: "恢复修改" }).click();
      await expect.poll(() => storedText(hugeFile, 7), { timeout: 15_000 }).toBe(`第8句，两千行的文件五${TYPED}`);
      await expect.poll(() => draftsHolding(TYPED), { timeout: 15_000 }).toBe(false);
      await again.close();
    } finally {
      await second.stop();
    }
  });

  test("after the page crashes, the reload says so, opens the file again and offers the unsaved text back", async () => {
    const tab = await openWorkspacePage(browser.context, kerno.url, policyErrors, hooksOn);
    await openFile(tab, shortFile);
    await typeWhileSaveHeld(tab, 9, "四", TYPED);
    await expect.poll(() => draftsHolding(TYPED), { timeout: 15_000 }).toBe(true);
    // The renderer of the tab ends; Playwright's page is gone with it, so the tab is driven on from
    // here through its DevTools session: reloaded as a user would, then read and clicked.
    const crashed = new Promise<void>((resolve) => tab.once("crash", () => resolve()));
    const cdp = await browser.context.newCDPSession(tab);
    void cdp.send("Page.crash").catch(() => undefined);
    await crashed;
    await cdp.send("Page.reload", {});
    const inTab = async <T>(expression: string): Promise<T | null> => {
      try {
        const { result } = await cdp.send("Runtime.evaluate", { expression, returnByValue: true });
        return result.value as T;
      } catch {
        return null;
      }
    };
    const noticeText = () => inTab<string>(`document.querySelector('[role="alertdialog"]')?.textContent ?? ""`);
    await expect.poll(noticeText, { timeout: 30_000 }).toContain("页面已重新载入");
    expect(await noticeText()).toContain("页面意外退出");
    expect(await noticeText()).toContain("离开页面");
    // The offer may be on screen before the editor's lines are drawn.
    await expect.poll(() => inTab<number>(`document.querySelectorAll(".cm-content .cm-line").length`), { timeout: 30_000 }).toBe(12);
    expect(await storedText(shortFile, 9)).toBe("第10句四");
    // While the text is on offer the footer claims nothing saved; once taken and saved, it does.
    const footer = () => inTab<string>(`document.querySelector(".editor-status-footer-autosave")?.textContent ?? ""`);
    expect(await footer()).toBe("有未保存的修改");
    await inTab(`[...document.querySelectorAll('[role="alertdialog"] button')].find((b) => b.textContent === "恢复修改").click()`);
    await expect.poll(() => storedText(shortFile, 9), { timeout: 15_000 }).toBe(`第10句四${TYPED}`);
    await expect.poll(footer, { timeout: 15_000 }).toBe("已自动保存");
    await cdp.send("Page.close").catch(() => undefined);
    expect(policyErrors).toEqual([]);
  });
});
