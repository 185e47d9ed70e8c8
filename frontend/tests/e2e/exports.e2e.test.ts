// Exports against a real `kerno --serve`: TXT, SRT and a delivery DOCX of an open file from the
// editor's export menu, then the file's project exported as a bundle and imported back with its
// name conflict resolved by renaming. The server's save and open dialogs answer from a file.
import { execFile } from "node:child_process";
import { mkdir, mkdtemp, readFile, rm, stat, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { promisify } from "node:util";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, test } from "vitest";
import type { SegmentDto } from "../../src/ipc/projectTypes";
import { segmentFixture } from "../../src/test/fixtures";
import { ARTIFACTS_DIR, launchChromium, startKernoServe, type KernoServe } from "./harness";
import { toneWav } from "./wavFixture";
import { editorToolbarMenuItem, invokeInPage as invokeShared, openFileFromLedger, openWorkspacePage, recentFileButton, waitForWelcome } from "./workspacePage";

let kerno: KernoServe;
let browser: Awaited<ReturnType<typeof launchChromium>>;
let page: Page;
let workDir: string;
let dialogAnswers: string;
const ipcCalls: { cmd: string; args: Record<string, unknown> }[] = [];
const policyErrors: string[] = [];

type Detail = { id: string; name: string; files: { id: string; name: string }[] };
const invokeInPage = <T>(cmd: string, args: Record<string, unknown> = {}) => invokeShared<T>(page, cmd, args);
const answerDialogs = (answers: { save?: string; open?: string[] }) => writeFile(dialogAnswers, JSON.stringify(answers));
const fileExists = (path: string) => stat(path).then(() => true, () => false);
const argsOf = (cmd: string) => ipcCalls.filter((c) => c.cmd === cmd).map((c) => c.args);

const segment = (idx: number, text: string, start: number, end: number, extra: Partial<SegmentDto> = {}): SegmentDto =>
  segmentFixture(null, start, end, { idx, text, kind: null, ...extra });

beforeAll(async () => {
  await mkdir(ARTIFACTS_DIR, { recursive: true });
  workDir = await mkdtemp(join(tmpdir(), "kerno-e2e-exports-"));
  dialogAnswers = join(workDir, "answers.json");
  await writeFile(dialogAnswers, "{}");
  await writeFile(join(workDir, "采访录音.wav"), toneWav(6));
  kerno = await startKernoServe({ env: { KERNO_TEST_DIALOG_ANSWERS: dialogAnswers } });
  browser = await launchChromium();
  page = await openWorkspacePage(browser.context, kerno.url, policyErrors, async (opened) => {
    opened.on("request", (request) => {
      const body = request.url().endsWith("/ipc") ? request.postData() : null;
      if (body) ipcCalls.push(JSON.parse(body) as { cmd: string; args: Record<string, unknown> });
    });
  });
  const project = await invokeInPage<Detail>("project_create_from_audio", { name: "交付测试", srcPath: join(workDir, "采访录音.wav") });
  const segments = [segment(0, "你好", 0, 1, { annotation: "笑" }), segment(1, "冻结的一句", 1, 2, { frozen: true }), segment(2, "再见", 3, 4.5)];
  await invokeInPage("file_save_segments", { fileId: project.files[0].id, segments, countHits: false, explicitPairs: [], learnBaselineTexts: [] });
  await page.reload();
  await waitForWelcome(page);
  await openFileFromLedger(page, project.files[0].name);
  const fold = page.getByRole("button", { name: "折叠侧栏" });
  if (await fold.isVisible()) await fold.click();
});

afterAll(async () => {
  await browser?.close();
  await kerno?.stop();
  if (workDir) await rm(workDir, { recursive: true, force: true });
});

const menuItem = (menu: "导入" | "导出", item: string) => editorToolbarMenuItem(page, menu, item);

const toast = () => page.getByRole("region", { name: "通知" });

describe("the editor's export menu", () => {
  test("导出 TXT writes one line per segment, without the frozen one", async () => {
    const target = join(workDir, "out.txt");
    await answerDialogs({ save: target });
    await menuItem("导出", "导出 TXT");
    // The toast comes once the file is complete.
    await toast().getByText(`已导出 TXT：${target}`, { exact: false }).waitFor();
    expect(await readFile(target, "utf8")).toBe("你好（笑）\n再见");
    expect(argsOf("export_text_file")[0]).toMatchObject({ defaultFilename: "采访录音.txt" });
  });

  test("导出 SRT writes numbered cues with their times", async () => {
    const target = join(workDir, "out.srt");
    await answerDialogs({ save: target });
    await menuItem("导出", "导出 SRT");
    await toast().getByText(`已导出 SRT：${target}`, { exact: false }).waitFor();
    expect(await readFile(target, "utf8")).toBe("1\n00:00:00,000 --> 00:00:01,000\n你好（笑）\n\n2\n00:00:03,000 --> 00:00:04,500\n再见\n");
  });

  test("交付导出 Word writes a lecture DOCX with its time blocks", async () => {
    const target = join(workDir, "交付.docx");
    await answerDialogs({ save: target });
    await menuItem("导出", "交付导出 Word…");
    const dialog = page.getByRole("dialog", { name: "交付导出 Word" });
    await dialog.getByRole("radio", { name: /^讲稿/ }).check();
    await dialog.getByRole("checkbox", { name: /附加「修订摘要」附录/ }).check();
    await page.screenshot({ path: join(ARTIFACTS_DIR, "exports-delivery-dialog.png") });
    await dialog.getByRole("button", { name: "导出 DOCX…" }).click();
    await expect.poll(() => dialog.count()).toBe(0);
    await expect.poll(() => fileExists(target), { timeout: 30_000 }).toBe(true);
    const [call] = argsOf("export_docx");
    expect(call).toMatchObject({
      defaultFilename: "采访录音-讲稿.docx",
      title: "采访录音",
      exportMode: "lecture",
      deliveryTimeBlocks: [
        { startSec: 0, endSec: 1, unitCount: 1 },
        { startSec: 3, endSec: 4.5, unitCount: 1 },
      ],
    });
    const document = (await promisify(execFile)("unzip", ["-p", target, "word/document.xml"])).stdout;
    expect(document).toContain("你好");
    expect(document).toContain("再见");
    expect(document).not.toContain("冻结的一句");
  });
});

describe("the finalisation wizard", () => {
  test("定稿模式… checks the transcript and leads on to the delivery dialog", async () => {
    await menuItem("导出", "定稿模式…");
    const wizard = page.getByRole("dialog", { name: "定稿模式" });
    await wizard.getByText("定稿向导 · 项目「交付测试」：可选规则纠错与智能改稿 → 终检 → 交付导出 Word。").waitFor();
    const check = (label: string) => wizard.getByRole("listitem").filter({ hasText: label });
    expect(await check("已有语段").getByRole("img", { name: "通过" }).count()).toBe(1);
    expect(await check("至少一条语段含正文").getByRole("img", { name: "通过" }).count()).toBe(1);
    await check("场次信息已填写（建议）").waitFor();
    await page.screenshot({ path: join(ARTIFACTS_DIR, "exports-delivery-wizard.png") });
    await wizard.getByRole("button", { name: "继续 → 交付导出 Word" }).click();
    const dialog = page.getByRole("dialog", { name: "交付导出 Word" });
    await dialog.waitFor();
    expect(await wizard.count()).toBe(0);
    expect(await dialog.getByRole("radio", { name: /^逐字稿/ }).isChecked()).toBe(true);
    await dialog.getByRole("button", { name: "取消" }).click();
    await expect.poll(() => dialog.count()).toBe(0);
  });
});

describe("a project bundle", () => {
  test("is exported with the current project and imported back under a new name", async () => {
    const bundle = join(workDir, "交付测试.zip");
    await answerDialogs({ save: bundle });
    await menuItem("导出", "导出内容包（zip）…");
    const scope = page.getByRole("dialog", { name: "导出内容包" });
    expect(await scope.getByRole("radio", { name: /^当前项目/ }).isChecked()).toBe(true);
    await scope.getByRole("button", { name: "选择保存位置…" }).click();
    await expect.poll(() => scope.count(), { timeout: 30_000 }).toBe(0);
    await toast().getByText(`已导出当前项目：${bundle}`).waitFor();

    await answerDialogs({ open: [bundle] });
    await menuItem("导入", "导入内容包（zip）");
    const conflicts = page.getByRole("dialog", { name: "内容包文件名冲突" });
    await conflicts.getByText("1 个文件名与库内或包内冲突。请为每项选择覆盖现有或重命名导入项。").waitFor();
    await conflicts.getByText("占用：交付测试 · 采访录音").waitFor();
    const action = conflicts.getByRole("combobox", { name: "冲突处理方式：采访录音" });
    expect(await action.inputValue()).toBe("rename");
    await conflicts.getByRole("textbox", { name: "重命名：采访录音" }).fill("采访录音-副本");
    await page.screenshot({ path: join(ARTIFACTS_DIR, "exports-bundle-conflict.png") });
    await conflicts.getByRole("button", { name: "确认导入" }).click();
    await expect.poll(() => conflicts.count(), { timeout: 30_000 }).toBe(0);
    await toast().getByText("已导入内容包").waitFor();

    expect(argsOf("import_exchange_bundle_apply").at(-1)).toMatchObject({ zipPath: bundle, resolutions: [{ action: "rename", renameTo: "采访录音-副本" }] });
    const projects = await invokeInPage<{ id: string; name: string }[]>("project_list");
    expect(projects).toHaveLength(2);
    const files = (await Promise.all(projects.map((p) => invokeInPage<Detail>("project_load", { projectId: p.id })))).flatMap((d) => d.files.map((f) => f.name));
    expect(files.sort()).toEqual(["采访录音", "采访录音-副本"]);
    expect(policyErrors).toEqual([]);
  });
});

test("the imported project is open; back home, the exports have ticked 导出 / 定稿", async () => {
  await page.getByRole("list", { name: "项目文件" }).getByText("采访录音-副本").waitFor();
  await page.getByRole("button", { name: "关闭当前项目，返回主页" }).click();
  const row = page.getByRole("region", { name: "上手清单" }).getByRole("listitem").filter({ hasText: "导出 / 定稿" });
  await row.getByLabel("已完成").waitFor();
});

describe("importing the bundle again", () => {
  test("a confirm without other choices imports under the suggested name and leaves the library file as it is", async () => {
    const bundle = join(workDir, "交付测试.zip");
    // Either copy of the recording opens the editor, whose toolbar has the import menu.
    await page.reload();
    await waitForWelcome(page);
    await recentFileButton(page, "采访录音").first().click();
    await page.locator("[data-transcript-editor-core='1']").waitFor();
    const projects = await invokeInPage<{ id: string; name: string }[]>("project_list");
    const details = await Promise.all(projects.map((p) => invokeInPage<Detail>("project_load", { projectId: p.id })));
    const original = details.flatMap((d) => d.files).find((f) => f.name === "采访录音")!;
    // The library file changed after the bundle was made, so the bundle's copy differs from it.
    const edited = [segment(0, "你好，库内已改", 0, 1), segment(1, "库内第二句", 1, 2)];
    await invokeInPage("file_save_segments", { fileId: original.id, segments: edited, countHits: false, explicitPairs: [], learnBaselineTexts: [] });
    const texts = async (fileId: string) => (await invokeInPage<{ segments: SegmentDto[] }>("load_file", { fileId })).segments.map((s) => s.text);

    await answerDialogs({ open: [bundle] });
    await menuItem("导入", "导入内容包（zip）");
    const conflicts = page.getByRole("dialog", { name: "内容包文件名冲突" });
    const action = conflicts.getByRole("combobox", { name: "冲突处理方式：采访录音" });
    await action.waitFor();
    expect(await action.locator("option:checked").textContent()).toBe("重命名导入项");
    const suggested = await conflicts.getByRole("textbox", { name: "重命名：采访录音" }).inputValue();
    expect(suggested).not.toBe("");
    await page.screenshot({ path: join(ARTIFACTS_DIR, "exports-bundle-conflict-default.png") });
    await conflicts.getByRole("button", { name: "确认导入" }).click();
    await expect.poll(() => conflicts.count(), { timeout: 30_000 }).toBe(0);
    await toast().getByText("已导入内容包").first().waitFor();

    expect(argsOf("import_exchange_bundle_apply").at(-1)).toMatchObject({ zipPath: bundle, resolutions: [{ action: "rename", renameTo: suggested.trim() }] });
    expect(await texts(original.id)).toEqual(["你好，库内已改", "库内第二句"]);
    const all = await invokeInPage<{ id: string }[]>("project_list");
    const files = (await Promise.all(all.map((p) => invokeInPage<Detail>("project_load", { projectId: p.id })))).flatMap((d) => d.files);
    const imported = files.find((f) => f.name === suggested.trim())!;
    const firstCopy = files.find((f) => f.name === "采访录音-副本")!;
    expect(await texts(imported.id)).toEqual(await texts(firstCopy.id));
  });
});
