// The welcome page's library against a real `kerno --serve`: a generated recording imported into a
// new project, then renamed, copied, moved and deleted through the ledger, and the library search.
import { mkdir, mkdtemp, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, test } from "vitest";
import { ARTIFACTS_DIR, launchChromium, startKernoServe, type KernoServe } from "./harness";
import { toneWav } from "./wavFixture";
import { invokeInPage as invokeShared, openWorkspacePage } from "./workspacePage";


let kerno: KernoServe;
let browser: Awaited<ReturnType<typeof launchChromium>>;
let page: Page;
let workDir: string;
const policyErrors: string[] = [];

const invokeInPage = <T>(cmd: string, args: Record<string, unknown> = {}) => invokeShared<T>(page, cmd, args);

type Detail = { id: string; files: { id: string; name: string }[] };

const projectList = () => page.getByRole("list", { name: "项目列表" });
const projectRow = (name: string) => projectList().getByRole("listitem").filter({ hasText: name });
const fileList = () => page.getByRole("list", { name: "项目文件" });
const fileRow = (name: string) => fileList().getByRole("listitem").filter({ hasText: name });
const toast = (text: string) => page.getByText(text, { exact: true });
// The count in a project row's meta line, as shown without reloading the page.
const fileCount = async (name: string) => ((await projectRow(name).locator(".ledger-row-main .ledger-row-meta").first().textContent()) ?? "").replace(/^.*· /, "");

async function pickFromMenu(row: ReturnType<typeof fileRow>, ...labels: string[]) {
  await row.click({ button: "right" });
  for (const label of labels) await page.getByRole("menuitem", { name: new RegExp(`^${label}`) }).click();
}

let projectA: Detail;
let projectB: Detail;

beforeAll(async () => {
  await mkdir(ARTIFACTS_DIR, { recursive: true });
  workDir = await mkdtemp(join(tmpdir(), "kerno-e2e-library-"));
  await writeFile(join(workDir, "tone.wav"), toneWav(2));
  kerno = await startKernoServe();
  browser = await launchChromium();
  page = await openWorkspacePage(browser.context, kerno.url, policyErrors);
});

afterAll(async () => {
  await browser?.close();
  await kerno?.stop();
  if (workDir) await rm(workDir, { recursive: true, force: true });
});

describe("a recording's way through the library", () => {
  test("imported into a new project, it shows in the ledger with its duration", async () => {
    // The file picker is replaced by the path-taking commands; the page is then reloaded as after an import.
    projectA = await invokeInPage<Detail>("project_create_from_audio", { name: "访谈甲", srcPath: join(workDir, "tone.wav") });
    projectB = await invokeInPage<Detail>("create_empty_project", { name: "项目乙" });
    await page.reload();
    await page.getByRole("tab", { name: "最近" }).waitFor();
    const recent = page.getByRole("list", { name: "最近文件" });
    await recent.getByRole("listitem").filter({ hasText: projectA.files[0].name }).waitFor();

    await page.getByRole("tab", { name: "所有" }).click();
    await projectRow("访谈甲").getByRole("button", { name: "展开文件列表" }).click();
    const row = fileRow(projectA.files[0].name);
    await expect.poll(() => row.textContent()).toMatch(/音频 · 0:02/);
    expect(await row.textContent()).toContain("未转录");
    await page.screenshot({ path: join(ARTIFACTS_DIR, "library-ledger-expanded.png") });
  });

  test("renamed in place", async () => {
    const name = projectA.files[0].name;
    await fileRow(name).hover();
    await fileRow(name).getByRole("button", { name: `重命名 ${name}` }).click();
    await page.getByRole("textbox", { name: "文件名称" }).fill("  访谈录音.wav ");
    await page.getByRole("button", { name: "保存" }).click();
    await fileRow("访谈录音.wav").waitFor();
    const detail = await invokeInPage<Detail>("project_load", { projectId: projectA.id });
    expect(detail.files.map((f) => f.name)).toEqual(["访谈录音.wav"]);
  });

  test("copied into its own project under a numbered name", async () => {
    await pickFromMenu(fileRow("访谈录音.wav"), "复制到…", "访谈甲（当前）");
    const dialog = page.getByRole("alertdialog", { name: "复制到其他项目" });
    await dialog.getByText("将「访谈录音.wav」复制到「访谈甲」？将生成独立副本（语段与托管音频一并复制）。").waitFor();
    await dialog.getByRole("button", { name: "确认复制" }).click();
    await toast("复制完成，已重命名为「访谈录音 (2).wav」").waitFor();
    await fileRow("访谈录音 (2).wav").waitFor();
    await expect.poll(() => fileCount("访谈甲")).toBe("2 个文件");
    await page.getByRole("region", { name: "文件筛选区" }).evaluate((el) => el.scrollIntoView({ block: "end" }));
    await page.screenshot({ path: join(ARTIFACTS_DIR, "library-copy-toast.png") });
  });

  test("moved to the other project", async () => {
    await pickFromMenu(fileRow("访谈录音 (2).wav"), "移动到…", "项目乙");
    const dialog = page.getByRole("alertdialog", { name: "移动到其他项目" });
    await dialog.getByText("将「访谈录音 (2).wav」移动到「项目乙」？语段与音频会一并带走。").waitFor();
    await dialog.getByRole("button", { name: "确认移动" }).click();
    await toast("移动完成").waitFor();
    await expect.poll(() => fileList().getByRole("listitem").count()).toBe(1);
    const moved = await invokeInPage<Detail>("project_load", { projectId: projectB.id });
    expect(moved.files.map((f) => f.name)).toEqual(["访谈录音 (2).wav"]);
    await expect.poll(() => fileCount("访谈甲")).toBe("1 个文件");

    await projectRow("访谈甲").getByRole("button", { name: "收起文件列表" }).click();
    await expect.poll(() => fileCount("项目乙")).toBe("1 个文件");
    await projectRow("项目乙").getByRole("button", { name: "展开文件列表" }).click();
    await fileRow("访谈录音 (2).wav").waitFor();
  });

  test("deleted after confirmation", async () => {
    await fileRow("访谈录音 (2).wav").hover();
    await fileRow("访谈录音 (2).wav").getByRole("button", { name: "删除 访谈录音 (2).wav" }).click();
    const dialog = page.getByRole("alertdialog", { name: "删除项目文件" });
    await dialog.getByText("确定删除「访谈录音 (2).wav」？本地音频副本与语段将一并移除，此操作不可撤销。").waitFor();
    await dialog.getByRole("button", { name: "确认删除" }).click();
    await page.getByText("暂无文件。请使用下方按钮导入音频或转录文本。").waitFor();
    expect(await invokeInPage<unknown[]>("list_files", { projectId: projectB.id })).toEqual([]);
    expect(policyErrors).toEqual([]);
  });
});

describe("the library search", () => {
  test("a content hit marks the matched words; Tab changes the scope", async () => {
    const fileId = projectA.files[0].id;
    const segment = { uid: null, idx: 0, start_sec: 0.5, end_sec: 1.5, text: "我们在村口的老槐树下见面", confidence: null, low_confidence: false, detail: null, kind: "speech", text_stage: "manual_transcribe", frozen: false };
    await invokeInPage("file_save_segments", { fileId, segments: [segment], countHits: false, explicitPairs: [], learnBaselineTexts: [] });

    const input = page.getByRole("searchbox", { name: "搜索文件与转写内容" });
    await input.fill("槐树");
    const panel = page.getByRole("region", { name: "搜索结果" });
    const contentRow = panel.getByRole("option").filter({ hasText: "访谈甲 / 访谈录音.wav · 0:00" });
    await contentRow.waitFor();
    expect(await contentRow.locator("mark").textContent()).toBe("槐树");
    await page.screenshot({ path: join(ARTIFACTS_DIR, "library-search-content-hit.png") });

    await input.press("Tab");
    await expect.poll(() => panel.getByRole("button", { name: "仅文件" }).getAttribute("aria-pressed")).toBe("true");
    await panel.getByText("无匹配项目或文件").waitFor();
    expect(await page.evaluate(() => localStorage.getItem("kerno:welcome-search-scope:v1"))).toBe("file");
    await input.press("Shift+Tab");
    await contentRow.click();
    await expect.poll(() => page.evaluate(() => localStorage.getItem("kerno:welcome-search-recent:v1"))).toBe('["槐树"]');
  });
});
