// The workspace against a real `kerno --serve`: start-up probe lines, creating, describing and
// deleting a project, and the window's close request.
import { mkdir, mkdtemp, readFile, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, test } from "vitest";
import { ARTIFACTS_DIR, launchChromium, startKernoServe, type KernoServe } from "./harness";
import { toneWav } from "./wavFixture";
import { invokeInPage as invokeShared, openWorkspacePage } from "./workspacePage";


let kerno: KernoServe;
// The server's file dialogs answer from this file (see docs/testing.md: KERNO_TEST_DIALOG_ANSWERS).
let dialogDir: string;
let dialogAnswers: string;
let browser: Awaited<ReturnType<typeof launchChromium>>;
let page: Page;
const ipcCalls: string[] = [];
const policyErrors: string[] = [];

beforeAll(async () => {
  await mkdir(ARTIFACTS_DIR, { recursive: true });
  dialogDir = await mkdtemp(join(tmpdir(), "kerno-e2e-dialogs-"));
  dialogAnswers = join(dialogDir, "answers.json");
  await writeFile(dialogAnswers, "{}");
  kerno = await startKernoServe({ env: { KERNO_TEST_DIALOG_ANSWERS: dialogAnswers } });
  browser = await launchChromium();
  // Every command the page sends; closing the window would stop the server, so that one is answered here.
  page = await openWorkspacePage(browser.context, kerno.url, policyErrors, async (opened) => {
    await opened.route("**/ipc", async (route) => {
      const { cmd } = JSON.parse(route.request().postData() ?? "{}") as { cmd: string };
      ipcCalls.push(cmd);
      if (cmd === "plugin:window|destroy") await route.fulfill({ status: 200, body: JSON.stringify({ ok: true, value: null }) });
      else await route.continue();
    });
  });
});

afterAll(async () => {
  await browser?.close();
  await kerno?.stop();
  if (dialogDir) await rm(dialogDir, { recursive: true, force: true });
});

const invokeInPage = <T>(cmd: string, args: Record<string, unknown> = {}) => invokeShared<T>(page, cmd, args);

const projectRow = (name: string) => page.getByRole("listitem").filter({ hasText: name });

describe("start-up", () => {
  test("writes the probe lines to the desktop log", async () => {
    const log = () => readFile(join(kerno.dataRoot, "logs", "desktop.log"), "utf8").catch(() => "");
    await expect.poll(log).toMatch(/INFO ui parity asr: shell_managed=(true|false)/);
    const text = await log();
    expect(text).toMatch(/INFO ui parity csp: style_nonce=present probe=runtime/);
    expect(text).toMatch(/INFO ui parity startup: bundle=\.\/assets\/index-[\w-]+\.js/);
    expect(text).toMatch(/INFO ui parity startup: profile=\w+ platform=linux-/);
    expect(text).toMatch(/INFO ui parity ui: build_info version=1\.0\.0 platform=linux-/);
    expect(text).toMatch(/(INFO|WARN) ui parity bundle: asr_shell_managed=(true|false) bundled_sidecar_build=(present|missing)/);
    expect(text).toMatch(/INFO ui parity project: app_data_root=present db_path=present/);
  });

  test("the shipped-model gate finds the pack already seeded and lets the workspace through", async () => {
    expect(ipcCalls).toContain("seed_bundled_asr_models_if_needed");
    expect(ipcCalls).not.toContain("retry_bundled_asr_sidecar");
    // The ledger's note comes once the recent files are read.
    await page.getByText("暂无最近文件，请先新建项目或导入内容包。").waitFor();
    expect(await page.getByRole("dialog", { name: "正在准备内置语音模型" }).count()).toBe(0);
    expect(await page.getByText("暂无最近文件，请先新建项目或导入内容包。").count()).toBe(1);
  });
});

describe("a project's life", () => {
  test("a blank name creates 未命名项目, and its information dialog opens in after-create mode", async () => {
    await page.getByRole("button", { name: "新建项目" }).click();
    const create = page.getByRole("dialog", { name: "新建项目" });
    await create.getByLabel("项目名称").fill("   ");
    await create.getByRole("button", { name: "创建空项目" }).click();
    const info = page.getByRole("dialog", { name: "项目信息" });
    await info.getByText("项目已创建。请填写项目名称与场次信息", { exact: false }).waitFor();
    expect(await create.count()).toBe(0);
    expect(await projectRow("未命名项目").count()).toBe(1);
    expect(await info.getByLabel("项目名称").inputValue()).toBe("未命名项目");
    await page.screenshot({ path: join(ARTIFACTS_DIR, "workspace-project-info.png") });
  });

  test("edits its name and session fields; the recording date is normalised on leaving the field", async () => {
    const info = page.getByRole("dialog", { name: "项目信息" });
    await info.getByLabel("项目名称").fill("口述史访谈");
    await info.getByLabel("时间").fill("2024年3月5日");
    await info.getByLabel("讲述人").focus();
    expect(await info.getByLabel("时间").inputValue()).toBe("2024-03-05");
    await info.getByLabel("讲述人").fill("张三");
    await info.getByLabel("地点").fill("杭州");
    await info.getByRole("button", { name: "保存" }).click();
    await expect.poll(() => info.count()).toBe(0);
    await projectRow("口述史访谈").waitFor();

    const [summary] = await invokeInPage<Array<{ id: string; name: string }>>("project_list");
    const detail = await invokeInPage<Record<string, unknown>>("project_load", { projectId: summary.id });
    expect(detail).toMatchObject({ name: "口述史访谈", recorded_at: "2024-03-05", narrator: "张三", location: "杭州" });
  });

  test("the information dialog shows the stored values again and cancels without saving", async () => {
    await projectRow("口述史访谈").hover();
    await projectRow("口述史访谈").getByRole("button", { name: "项目信息" }).click();
    const info = page.getByRole("dialog", { name: "项目信息" });
    await info.getByText("记录场次元信息，便于归档与导出抬头。全部字段可选。").waitFor();
    expect(await info.getByLabel("时间").inputValue()).toBe("2024-03-05");
    expect(await info.getByLabel("讲述人").inputValue()).toBe("张三");
    await info.getByRole("button", { name: "取消" }).click();
    await expect.poll(() => info.count()).toBe(0);
  });

  test("deleting asks with the project's name, and confirming removes it", async () => {
    await projectRow("口述史访谈").hover();
    await projectRow("口述史访谈").getByRole("button", { name: "删除项目" }).click();
    const confirm = page.getByRole("alertdialog", { name: "删除项目" });
    await confirm
      .getByText("确定删除「口述史访谈」？项目内全部文件、语段与本地音频副本将一并移除，此操作不可撤销。")
      .waitFor();
    await page.screenshot({ path: join(ARTIFACTS_DIR, "workspace-delete-confirm.png") });
    await confirm.getByRole("button", { name: "确认删除" }).click();
    await page.getByText("还没有项目").waitFor();
    expect(await invokeInPage<unknown[]>("project_list")).toEqual([]);
    expect(policyErrors).toEqual([]);
  });
});

describe("the window's close request", () => {
  test("without unsaved edits the page lets the window close", async () => {
    const before = ipcCalls.filter((c) => c === "plugin:window|destroy").length;
    await invokeInPage("plugin:event|emit", { event: "kerno://close-requested", payload: null });
    await expect.poll(() => ipcCalls.filter((c) => c === "plugin:window|destroy").length).toBe(before + 1);
    expect(await page.getByRole("alertdialog", { name: "未保存的语段修改" }).count()).toBe(0);
  });
});

describe("导入内容包", () => {
  test("imports the project bundle chosen in the open dialog and opens its project", async () => {
    await writeFile(join(dialogDir, "tone.wav"), toneWav(1));
    const made = await invokeInPage<{ id: string }>("project_create_from_audio", { name: "包里的项目", srcPath: join(dialogDir, "tone.wav") });
    const bundle = join(dialogDir, "包里的项目.zip");
    await writeFile(dialogAnswers, JSON.stringify({ save: bundle }));
    const saved = await invokeInPage<string>("export_project_bundle", { projectId: made.id, fileId: "", defaultFilename: "x.zip", segments: [] });
    expect(saved).toBe(bundle);
    await invokeInPage("project_delete", { projectId: made.id });

    await writeFile(dialogAnswers, JSON.stringify({ open: [bundle] }));
    const button = page.getByRole("button", { name: "导入内容包" });
    expect(await button.isDisabled()).toBe(false);
    expect(await button.getAttribute("title")).toBeNull();
    await button.click();
    await expect.poll(() => ipcCalls.includes("import_exchange_bundle_apply")).toBe(true);
    expect(ipcCalls.includes("import_exchange_bundle_preview")).toBe(true);
    await expect.poll(async () => (await invokeInPage<Array<{ name: string }>>("project_list")).map((p) => p.name)).toEqual(["包里的项目"]);
    const [imported] = await invokeInPage<Array<{ id: string }>>("project_list");
    expect(imported.id).not.toBe(made.id);
    await page.getByText("包里的项目").first().waitFor();
    expect(policyErrors).toEqual([]);
  });
});
