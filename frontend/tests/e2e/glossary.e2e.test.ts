// The glossary page against `kerno --serve`: terms added by hand and from a CSV file, a CSV export,
// a correction pair, a lexicon bundle exported here and imported into a fresh data root, and
// correction pairs made in the editor from a selection. The native file dialogs are answered from
// lists (KERNO_TEST_DIALOG_ANSWERS).
import { mkdir, mkdtemp, readFile, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, test } from "vitest";
import { ARTIFACTS_DIR, launchChromium, startKernoServe, type KernoServe } from "./harness";
import { srtOf } from "./srtFixture";
import { invokeInPage, openFileFromLedger, openWorkspacePage, waitForWelcome } from "./workspacePage";

let first: KernoServe;
let fresh: KernoServe | undefined;
let browser: Awaited<ReturnType<typeof launchChromium>>;
let page: Page;
let workDir: string;
let csvPath: string;
let csvExportPath: string;
let bundlePath: string;
let freshAnswers: string;
const policyErrors: string[] = [];

beforeAll(async () => {
  await mkdir(ARTIFACTS_DIR, { recursive: true });
  workDir = await mkdtemp(join(tmpdir(), "kerno-e2e-glossary-"));
  csvPath = join(workDir, "terms.csv");
  csvExportPath = join(workDir, "glossary-export.csv");
  bundlePath = join(workDir, "kerno-lexicon-bundle.json");
  await writeFile(csvPath, "term,aliases,domain,note,hotword_enabled\n太虚,,佛学,\"人物,法师\",1\n上座部,Theravada,佛学,,0\n");
  const answers = join(workDir, "answers-first.json");
  await writeFile(answers, JSON.stringify([csvPath, csvExportPath, bundlePath]));
  freshAnswers = join(workDir, "answers-fresh.json");
  await writeFile(freshAnswers, JSON.stringify([bundlePath]));
  first = await startKernoServe({ env: { KERNO_TEST_DIALOG_ANSWERS: answers } });
  browser = await launchChromium();
  page = await openWorkspacePage(browser.context, first.url, policyErrors);
});

afterAll(async () => {
  await browser?.close();
  await first?.stop();
  await fresh?.stop();
  if (workDir) await rm(workDir, { recursive: true, force: true });
});

const sidebar = () => page.getByRole("navigation", { name: "主工作区" });
const subPage = (label: string) => sidebar().getByRole("group", { name: "词表子工作区" }).getByRole("button", { name: label }).click();
const termList = () => page.getByRole("list", { name: "术语列表" });
// A right column on wide pages, a bottom sheet on narrow ones.
const inspectorNamed = (title: string) => page.locator(`aside[aria-label='${title}']`);

async function openGlossary() {
  await sidebar().getByRole("button", { name: "词表" }).click();
  await page.getByRole("region", { name: /^词表 · / }).waitFor();
}

describe("glossary page", () => {
  test("terms are added by hand and from a CSV file, then exported as CSV", async () => {
    await openGlossary();
    await expect.poll(() => sidebar().getByRole("button", { name: "转写词汇表" }).getAttribute("aria-current")).toBe("page");
    await page.getByText("转写词汇表为空。添加希望听成的专名/术语，并勾选「纳入下次转写（热词）」。").waitFor();

    await page.getByRole("toolbar", { name: "词条工具" }).getByRole("button", { name: "添加词条" }).click();
    const inspector = inspectorNamed("新建词条");
    await inspector.getByPlaceholder("必填").fill("制控");
    await inspector.getByPlaceholder("如：佛学、医学").fill("工程");
    await inspector.getByRole("button", { name: "添加词条" }).click();
    await page.getByText("已添加词条。").waitFor();
    await termList().getByText("制控").waitFor();
    await inspector.getByRole("button", { name: "取消" }).click();

    await page.getByRole("button", { name: "更多操作" }).click();
    await page.getByRole("menuitem", { name: "从表格导入…" }).click();
    await page.getByText("已从表格导入 2 条（识别 2 行；含 hotword_enabled 列时按列导入）。").waitFor();
    await expect.poll(() => termList().getByRole("listitem").count()).toBe(3);
    const theravada = termList().getByRole("listitem").filter({ hasText: "上座部" });
    await theravada.getByRole("button", { name: "未纳入" }).waitFor();
    await page.getByText("2/3 热词").waitFor();
    await page.screenshot({ path: join(ARTIFACTS_DIR, "glossary-vocabulary.png") });

    await page.getByRole("button", { name: "更多操作" }).click();
    await page.getByRole("menuitem", { name: "导出 CSV" }).click();
    await page.getByText(`已导出至 ${csvExportPath}`).waitFor();
    const csv = (await readFile(csvExportPath, "utf8")).split("\n");
    expect(csv[0]).toBe("term,aliases,domain,note,hotword_enabled,created_at_ms,updated_at_ms");
    expect(csv).toHaveLength(4);
    expect(csv.find((l) => l.startsWith("太虚,"))).toMatch(/^太虚,,佛学,"人物,法师",1,\d+,\d+$/);
    expect(csv.find((l) => l.startsWith("上座部,"))).toMatch(/^上座部,Theravada,佛学,,0,\d+,\d+$/);
  });

  test("a correction pair accepted as a rule shows as 已采纳", async () => {
    await subPage("纠错记忆");
    await page.getByText("暂无纠错记忆。在编辑器中手改并保存，或使用「新建记忆」手动添加。").waitFor();
    await page.getByRole("toolbar", { name: "纠错记忆工具" }).getByRole("button", { name: "新建记忆" }).click();
    const inspector = inspectorNamed("新建记忆");
    await inspector.getByPlaceholder("例如：智控").fill("智控");
    await inspector.getByPlaceholder("例如：制控").fill("制控");
    await inspector.getByRole("checkbox", { name: "采纳为规则" }).check();
    await inspector.getByRole("button", { name: "添加记忆" }).click();
    await page.getByText("已添加纠错记忆").waitFor();
    await page.getByRole("list", { name: "纠错记忆列表" }).getByLabel("状态：已采纳").waitFor();
    await inspector.getByRole("button", { name: "取消" }).click();
  });

  test("the lexicon bundle exported here brings terms and rules into a fresh data root", async () => {
    await subPage("词表包");
    await page.getByRole("button", { name: "导出词表包…" }).click();
    const dialog = page.getByRole("dialog", { name: "导出词表包" });
    await dialog.getByText("术语 3 条；纠错规则 1 条（将写入词表包）").waitFor();
    await dialog.getByPlaceholder("例如：栏目 A / 用户 B").fill("栏目 A");
    await page.screenshot({ path: join(ARTIFACTS_DIR, "glossary-bundle-export.png") });
    await dialog.getByRole("button", { name: "选择保存位置…" }).click();
    await page.getByText(`已导出词表包至 ${bundlePath}`).waitFor();
    await dialog.waitFor({ state: "detached" });
    const bundle = JSON.parse(await readFile(bundlePath, "utf8")) as Record<string, unknown>;
    expect(JSON.stringify(bundle)).toContain("栏目 A");

    fresh = await startKernoServe({ env: { KERNO_TEST_DIALOG_ANSWERS: freshAnswers } });
    page = await openWorkspacePage(browser.context, fresh.url, policyErrors);
    await openGlossary();
    await page.getByText(/转写词汇表为空/).waitFor();
    await subPage("词表包");
    await page.getByRole("button", { name: "导入词表包…" }).click();
    await page.getByText("词表包已导入：术语 +3，规则 +1，合并 0，替换 0。").waitFor();
    expect(await page.getByRole("dialog", { name: "导入词表包" }).count()).toBe(0);

    await subPage("转写词汇表");
    await expect.poll(() => termList().getByRole("listitem").count()).toBe(3);
    await termList().getByRole("listitem").filter({ hasText: "上座部" }).getByRole("button", { name: "未纳入" }).waitFor();
    await subPage("纠错记忆");
    await page.getByRole("list", { name: "纠错记忆列表" }).getByText("智控 → 制控").waitFor();
    await page.screenshot({ path: join(ARTIFACTS_DIR, "glossary-memory.png") });
    expect(policyErrors).toEqual([]);
  });

  test("in the editor a selected text becomes a correction pair from the menu and from the shortcut", async () => {
    const srtPath = join(workDir, "纠错.srt");
    await writeFile(srtPath, srtOf(["智控系统上线", "上坐部的传承"], 2));
    const project = await invokeInPage<{ files: { name: string }[] }>(page, "create_project_from_text", { name: "纠错稿", srcPath: srtPath });
    await page.reload();
    await waitForWelcome(page);
    await openFileFromLedger(page, project.files[0].name);
    const lines = page.locator(".cm-content .cm-line");

    await lines.nth(0).click();
    await page.keyboard.press("Home");
    for (let i = 0; i < 2; i += 1) await page.keyboard.press("Shift+ArrowRight");
    await lines.nth(0).click({ button: "right" });
    await page.getByRole("menuitem", { name: /纳入更正记忆…/ }).click();
    let dialog = page.getByRole("dialog", { name: "纳入更正记忆" });
    expect(await dialog.getByRole("textbox", { name: "错形（选中文本）" }).inputValue()).toBe("智控");
    await dialog.getByRole("textbox", { name: "正确形式" }).fill("制控");
    await dialog.getByRole("checkbox", { name: "同时加入转写词汇表" }).check();
    await dialog.getByRole("button", { name: "纳入记忆" }).click();
    await dialog.waitFor({ state: "detached" });
    const memory = await invokeInPage<{ wrong: string; right: string }[]>(page, "correction_memory_list");
    expect(memory.map((m) => `${m.wrong}→${m.right}`)).toContain("智控→制控");

    await lines.nth(1).click();
    await page.keyboard.press("Home");
    for (let i = 0; i < 3; i += 1) await page.keyboard.press("Shift+ArrowRight");
    await page.keyboard.press("Control+Shift+L");
    dialog = page.getByRole("dialog", { name: "纳入更正记忆" });
    expect(await dialog.getByRole("textbox", { name: "错形（选中文本）" }).inputValue()).toBe("上坐部");
    await dialog.getByRole("textbox", { name: "正确形式" }).fill("上座部");
    await dialog.getByRole("textbox", { name: "正确形式" }).press("Enter");
    await dialog.waitFor({ state: "detached" });
    const after = await invokeInPage<{ wrong: string; right: string }[]>(page, "correction_memory_list");
    expect(after.map((m) => `${m.wrong}→${m.right}`)).toContain("上坐部→上座部");
    await page.screenshot({ path: join(ARTIFACTS_DIR, "glossary-editor-pair.png") });
    expect(policyErrors).toEqual([]);
  });
});
