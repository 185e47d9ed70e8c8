// The editor's segment state against a real `kerno --serve`: opening a file from the ledger loads its
// segments, and an edit saved by autosave is what the backend returns after the page is reloaded.
// The transcript view is not mounted yet, so the edit enters through the test handle the page installs
// when the harness sets window.__KERNO_TEST_HOOKS__ (the same text update the view's bridge calls).
import { mkdir, mkdtemp, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, test } from "vitest";
import type { SegmentDto } from "../../src/ipc/projectTypes";
import { ARTIFACTS_DIR, launchChromium, startKernoServe, type KernoServe } from "./harness";
import { invokeInPage as invokeShared, openWorkspacePage } from "./workspacePage";

let kerno: KernoServe;
let browser: Awaited<ReturnType<typeof launchChromium>>;
let page: Page;
let workDir: string;
const policyErrors: string[] = [];
const saveRequests: { countHits: boolean }[] = [];

const invokeInPage = <T>(cmd: string, args: Record<string, unknown> = {}) => invokeShared<T>(page, cmd, args);
const storedSegments = async (fileId: string) => (await invokeInPage<{ segments: SegmentDto[] }>("load_file", { fileId })).segments;

const editor = {
  fileId: () => page.evaluate(() => window.__KERNO_EDITOR__?.fileId() ?? null),
  texts: () => page.evaluate(() => window.__KERNO_EDITOR__?.segments().map((s) => s.text) ?? null),
  status: () => page.evaluate(() => window.__KERNO_EDITOR__?.autoSaveStatus() ?? null),
  type: (idx: number, text: string) => page.evaluate(([i, t]) => window.__KERNO_EDITOR__!.updateSegmentText(i, t), [idx, text] as const),
};

type Detail = { id: string; files: { id: string; name: string }[] };
let fileId: string;
let fileName: string;

beforeAll(async () => {
  await mkdir(ARTIFACTS_DIR, { recursive: true });
  workDir = await mkdtemp(join(tmpdir(), "kerno-e2e-editor-"));
  const srtPath = join(workDir, "采访.srt");
  await writeFile(srtPath, "1\n00:00:00,000 --> 00:00:01,500\n第一句话\n\n2\n00:00:01,500 --> 00:00:03,000\n第二句话\n");
  kerno = await startKernoServe();
  browser = await launchChromium();
  page = await openWorkspacePage(browser.context, kerno.url, policyErrors, async (p) => {
    await p.addInitScript(() => void (window.__KERNO_TEST_HOOKS__ = true));
    p.on("request", (request) => {
      const body = request.url().endsWith("/ipc") ? request.postData() : null;
      if (body && (JSON.parse(body) as { cmd?: string }).cmd === "file_save_segments") saveRequests.push(JSON.parse(body).args);
    });
  });
  const project = await invokeInPage<Detail>("create_project_from_text", { name: "编辑测试", srcPath: srtPath });
  fileId = project.files[0].id;
  fileName = project.files[0].name;
  await page.reload();
});

afterAll(async () => {
  await browser?.close();
  await kerno?.stop();
  if (workDir) await rm(workDir, { recursive: true, force: true });
});

describe("editing a transcript", () => {
  test("opening the file from the ledger loads its segments into the editor state", async () => {
    await page.getByRole("list", { name: "最近文件" }).getByRole("listitem").filter({ hasText: fileName }).click();
    await page.getByLabel("转录", { exact: true }).waitFor();
    await expect.poll(editor.fileId).toBe(fileId);
    expect(await editor.texts()).toEqual(["第一句话", "第二句话"]);
    await expect.poll(editor.status).toBe("saved");
  });

  test("an edit is saved once, quietly, after the pause, and survives a reload", async () => {
    await editor.type(0, "第一句话，已改");
    await expect.poll(editor.status).toBe("pending");
    expect((await storedSegments(fileId))[0].text).toBe("第一句话");
    await expect.poll(editor.status, { timeout: 10_000 }).toBe("saved");
    expect(saveRequests.map((args) => args.countHits)).toEqual([true]);
    expect(await page.getByText("保存成功", { exact: true }).count()).toBe(0);

    await page.reload();
    await page.getByRole("heading", { name: "欢迎回来" }).waitFor();
    const stored = await storedSegments(fileId);
    expect(stored.map((s) => [s.text, s.text_stage])).toEqual([
      ["第一句话，已改", "manual_transcribe"],
      ["第二句话", "auto_transcribe"],
    ]);
    expect(policyErrors).toEqual([]);
  });
});
