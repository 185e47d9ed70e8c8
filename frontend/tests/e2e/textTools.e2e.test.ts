// Find and replace, rule correction and the shortcuts page against a real `kerno --serve`: Ctrl+F
// opens the panel, a replace-all through its preview changes every segment and saves once with the
// learned pair, which the edit history shows in one entry; Enter in the find field searches even
// once the typed letter's matches show, so the replace-all after it stores every match replaced; a
// stable rule's preview writes back; the settings window lists the editor's shortcuts.
import { mkdir, mkdtemp, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, test } from "vitest";
import type { EditLogEntryDto, SegmentDto } from "../../src/ipc/projectTypes";
import { ARTIFACTS_DIR, launchChromium, startKernoServe, type KernoServe } from "./harness";
import { srtOf } from "./srtFixture";
import { invokeInPage as invokeShared, openFileFromLedger, openWorkspacePage, waitForWelcome, turnTestHooksOn } from "./workspacePage";

let kerno: KernoServe;
let browser: Awaited<ReturnType<typeof launchChromium>>;
let page: Page;
let workDir: string;
const policyErrors: string[] = [];
const saveRequests: { explicitPairs: unknown[] }[] = [];

type Detail = { id: string; files: { id: string; name: string }[] };
const invokeInPage = <T>(cmd: string, args: Record<string, unknown> = {}) => invokeShared<T>(page, cmd, args);
const storedTexts = async (fileId: string) => (await invokeInPage<{ segments: SegmentDto[] }>("load_file", { fileId })).segments.map((s) => s.text);
const lines = () => page.locator(".cm-content .cm-line");
const footer = () => page.locator("footer.editor-status-footer");
const toasts = () => page.getByRole("region", { name: "通知" });

let interview: { id: string; name: string };
let letters: { id: string; name: string };
let rules: { id: string; name: string };
let projectId: string;

async function importSrt(name: string, projectName: string, texts: string[]) {
  const path = join(workDir, name);
  await writeFile(path, srtOf(texts, 2));
  const project = await invokeInPage<Detail>("create_project_from_text", { name: projectName, srcPath: path });
  return { project, file: project.files[0] };
}

beforeAll(async () => {
  await mkdir(ARTIFACTS_DIR, { recursive: true });
  workDir = await mkdtemp(join(tmpdir(), "kerno-e2e-text-tools-"));
  kerno = await startKernoServe();
  browser = await launchChromium();
  page = await openWorkspacePage(browser.context, kerno.url, policyErrors, async (p) => {
    // The page reads the save hold only with the test hooks on.
    await turnTestHooksOn(p);
    p.on("request", (request) => {
      const body = request.url().endsWith("/ipc") ? request.postData() : null;
      if (body && (JSON.parse(body) as { cmd?: string }).cmd === "file_save_segments") saveRequests.push(JSON.parse(body).args);
    });
  });
  const first = await importSrt("访谈.srt", "替换", ["我们讨论阿里的方案", "阿里回复了，阿里同意", "冻结的阿里", "最后确认"]);
  interview = first.file;
  projectId = first.project.id;
  const segments = (await invokeInPage<{ segments: SegmentDto[] }>("load_file", { fileId: interview.id })).segments;
  await invokeInPage("file_save_segments", {
    fileId: interview.id,
    segments: segments.map((s, i) => ({ ...s, frozen: i === 2 })),
    countHits: false,
    explicitPairs: [],
    learnBaselineTexts: [],
  });
  rules = (await importSrt("规则.srt", "规则", ["测式一下,好", "没有问题"])).file;
  letters = (await importSrt("字母.srt", "字母", ["college", "第二句 free time", "没有字母"])).file;
  await invokeInPage("correction_accept_rule", { beforeText: "测式", afterText: "测试" });
  saveRequests.length = 0;
  await page.reload();
  await waitForWelcome(page);
});

afterAll(async () => {
  await browser?.close();
  await kerno?.stop();
  if (workDir) await rm(workDir, { recursive: true, force: true });
});

describe("find and replace", () => {
  test("Ctrl+F opens the panel; replace-all through the preview changes every segment, saves once with the pair, and the history shows one entry", async () => {
    await openFileFromLedger(page, interview.name);
    await lines().nth(0).click();
    await page.keyboard.press("Control+f");
    const panel = page.locator("#find-replace-v2");
    await panel.waitFor();
    await panel.locator("#find-replace-find-input").fill("阿里");
    await panel.locator("#find-replace-replace-input").fill("阿狸");
    await panel.locator("#find-replace-find-input").press("Enter");
    await panel.getByText("第 1/3 处 · 点击行定位语段").waitFor();
    expect(await panel.locator("[id^='find-replace-match-']").count()).toBe(3);
    await page.screenshot({ path: join(ARTIFACTS_DIR, "find-replace-panel.png") });

    await panel.getByRole("button", { name: "全部替换…" }).click();
    const preview = page.locator("#find-replace-v2-preview");
    await preview.getByText("全部替换预览").waitFor();
    await preview.getByText(/将替换 3 处「阿里」→「阿狸」/).waitFor();
    await page.screenshot({ path: join(ARTIFACTS_DIR, "find-replace-preview.png") });
    // The save is held open: the preview shows how far the replace-all has come.
    type Hold = { __KERNO_TEST_HOLD_SAVE__?: () => Promise<void>; __releaseSave?: () => void };
    await page.evaluate(() => {
      const w = window as unknown as Hold;
      w.__KERNO_TEST_HOLD_SAVE__ = () => new Promise<void>((resolve) => (w.__releaseSave = resolve));
    });
    await preview.getByRole("button", { name: "确认替换并保存" }).click();
    await preview.getByRole("progressbar", { name: "已替换 3 处，正在保存…（2/2）" }).waitFor();
    // The save has reached the hold: the preview cannot have closed behind the check below.
    await expect.poll(() => page.evaluate(() => typeof (window as unknown as Hold).__releaseSave)).toBe("function");
    expect(await preview.getByRole("button", { name: "确认替换并保存" }).isDisabled()).toBe(true);
    await page.evaluate(() => {
      const w = window as unknown as Hold;
      delete w.__KERNO_TEST_HOLD_SAVE__;
      w.__releaseSave?.();
    });
    await preview.waitFor({ state: "detached" });
    await toasts().getByText("已替换 3 处并已保存；符合条件的将写入纠错记忆").waitFor();

    expect(await storedTexts(interview.id)).toEqual(["我们讨论阿狸的方案", "阿狸回复了，阿狸同意", "冻结的阿里", "最后确认"]);
    expect(await lines().allTextContents()).toEqual(["我们讨论阿狸的方案", "阿狸回复了，阿狸同意", "冻结的阿里", "最后确认"]);
    const withPair = saveRequests.filter((r) => r.explicitPairs.length > 0);
    expect(withPair.map((r) => r.explicitPairs)).toEqual([[{ beforeText: "阿里", afterText: "阿狸" }]]);
    const memory = await invokeInPage<{ wrong: string; right: string }[]>("correction_memory_list");
    expect(memory.filter((m) => m.wrong === "阿里" && m.right === "阿狸")).toHaveLength(1);
    const log = await invokeInPage<EditLogEntryDto[]>("project_list_edit_log", { projectId, limit: 50 });
    expect(log.filter((e) => e.detail.includes("阿狸") && e.detail.includes("correction_pairs"))).toHaveLength(1);

    await footer().getByRole("button", { name: "编辑历史" }).click();
    const history = page.getByRole("region", { name: "编辑历史" });
    const entries = history.locator(".edit-history-row", { hasText: "「阿里」→「阿狸」" });
    await entries.first().waitFor();
    expect(await entries.count()).toBe(1);
    expect(await entries.locator(".edit-history-row-line").allTextContents()).toContain("记忆：「阿里」→「阿狸」");
    await page.screenshot({ path: join(ARTIFACTS_DIR, "find-replace-history.png") });
    await history.getByRole("button", { name: "关闭" }).click();
  });

  test("a letter typed in 查找, Enter once its matches show, the replacement and 全部替换 store every match replaced", async () => {
    await page.reload();
    await waitForWelcome(page);
    await openFileFromLedger(page, letters.name);
    await lines().nth(0).click();
    await page.keyboard.press("Control+f");
    const panel = page.locator("#find-replace-v2");
    const findInput = panel.locator("#find-replace-find-input");
    await findInput.fill("");
    await findInput.press("e");
    // The search's timer has run: the panel lists the matches before Enter is pressed.
    await panel.getByText("第 1/5 处 · 点击行定位语段").waitFor();
    await findInput.press("Enter");
    await panel.locator("#find-replace-replace-input").press("E");
    await panel.getByRole("button", { name: "全部替换…" }).click();
    const preview = page.locator("#find-replace-v2-preview");
    const previewText = await preview.locator(".find-replace-preview-text").first().textContent();
    await preview.getByRole("button", { name: "确认替换并保存" }).click();
    const toast = toasts().getByText(/已替换 \d+ 处并已保存/);
    await toast.waitFor();
    expect(await storedTexts(letters.id)).toEqual(["collEgE", "第二句 frEE timE", "没有字母"]);
    expect(await lines().allTextContents()).toEqual(["collEgE", "第二句 frEE timE", "没有字母"]);
    expect(previewText).toMatch(/^将替换 5 处「e」→「E」/);
    expect(await toast.textContent()).toBe("已替换 5 处并已保存；符合条件的将写入纠错记忆");
  });
});

describe("rule correction", () => {
  test("a stable rule and the text hygiene show in the preview; the write-back saves the corrected text", async () => {
    await page.reload();
    await waitForWelcome(page);
    await openFileFromLedger(page, rules.name);
    await page.getByRole("toolbar", { name: "工作台" }).getByRole("button", { name: "规则纠错" }).click();
    const dialog = page.locator("#correction-rules-preview-v1");
    await dialog.getByText("规则纠错预览").waitFor();
    await dialog.getByText(/共 1 条规则， 1 条语段有变更/).waitFor();
    await page.screenshot({ path: join(ARTIFACTS_DIR, "rule-correction-preview.png") });
    await dialog.getByRole("button", { name: "确认写回" }).click();
    await dialog.waitFor({ state: "detached" });
    await expect.poll(() => storedTexts(rules.id), { timeout: 10_000 }).toEqual(["测试一下，好", "没有问题"]);
    expect(await lines().nth(0).textContent()).toBe("测试一下，好");
  });
});

describe("the shortcuts page", () => {
  test("the settings window lists the editor's shortcuts", async () => {
    await page.keyboard.press("Control+,");
    const settings = page.getByRole("dialog", { name: "设置" });
    await settings.getByRole("button", { name: /快捷键/ }).click();
    await settings.getByRole("heading", { name: "编辑器快捷键" }).waitFor();
    expect(await settings.getByRole("rowheader", { name: "Ctrl + F" }).count()).toBe(1);
    await page.screenshot({ path: join(ARTIFACTS_DIR, "settings-shortcuts.png") });
    expect(policyErrors).toEqual([]);
  });
});
