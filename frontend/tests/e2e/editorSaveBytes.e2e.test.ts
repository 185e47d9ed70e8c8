// A long file's save through `kerno --serve` stores exactly what was typed: the page sends the
// save's body as a Blob (written in slices), and after a reload the database holds the typed
// characters byte for byte, quotes, backslashes, brackets and characters outside the BMP included.
import { execFile } from "node:child_process";
import { mkdtemp, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { promisify } from "node:util";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, expect, test } from "vitest";
import type { SegmentDto } from "../../src/ipc/projectTypes";
import { launchChromium, startKernoServe, type KernoServe } from "./harness";
import { srtOf } from "./srtFixture";
import { invokeInPage, openFileFromLedger, openWorkspacePage } from "./workspacePage";

// More segments than one slice of the sliced writer, so the long-list path carries the save.
const SEGMENTS = 1200;
const TYPED = '引号"与\\反斜杠[逗,号]{}😀𠀀末';

let kerno: KernoServe;
let browser: Awaited<ReturnType<typeof launchChromium>>;
let page: Page;
let workDir: string;
let file: { id: string; name: string };
const policyErrors: string[] = [];

type SaveBodyWindow = { __saveBodies?: string[] };

// The hex of the stored text of one segment, read from the database file itself.
async function storedHex(idx: number): Promise<string> {
  const sql = `SELECT hex(text) FROM segments WHERE file_id = '${file.id}' AND idx = ${idx};`;
  const { stdout } = await promisify(execFile)("sqlite3", [join(kerno.dataRoot, "kerno.sqlite3"), sql]);
  return stdout.trim();
}

const status = () => page.evaluate(() => window.__KERNO_EDITOR__?.autoSaveStatus() ?? null);

async function openFile() {
  await page.reload();
  await page.getByRole("heading", { name: "欢迎回来" }).waitFor();
  await openFileFromLedger(page, file.name);
  await expect.poll(status, { timeout: 30_000 }).toBe("saved");
}

beforeAll(async () => {
  workDir = await mkdtemp(join(tmpdir(), "kerno-e2e-save-bytes-"));
  kerno = await startKernoServe();
  browser = await launchChromium();
  // Records what kind of body each save's request carries.
  page = await openWorkspacePage(browser.context, kerno.url, policyErrors, async (p) => {
    await p.addInitScript(() => {
      window.__KERNO_TEST_HOOKS__ = true;
      const w = window as unknown as SaveBodyWindow;
      w.__saveBodies = [];
      const send = window.fetch.bind(window);
      window.fetch = (input, init) => {
        if (String(input) === "/ipc" && init?.body instanceof Blob) {
          void init.body.slice(0, 40).text().then((head) => head.includes('"file_save_segments"') && w.__saveBodies!.push("Blob"));
        } else if (String(input) === "/ipc" && String(init?.body).includes('"file_save_segments"')) w.__saveBodies!.push(typeof init?.body);
        return send(input, init);
      };
    });
  });
  const path = join(workDir, "长稿.srt");
  await writeFile(path, srtOf(Array.from({ length: SEGMENTS }, (_, i) => `第${i + 1}句`), 2));
  const project = await invokeInPage<{ files: { id: string; name: string }[] }>(page, "create_project_from_text", { name: "保存字节", srcPath: path });
  file = project.files[0];
});

afterAll(async () => {
  await browser?.close();
  await kerno?.stop();
  if (workDir) await rm(workDir, { recursive: true, force: true });
});

test("typed text on a long file is sent as a Blob and stored byte for byte, there after a reload", async () => {
  await openFile();
  await page.locator(".cm-content .cm-line").nth(2).click();
  await page.keyboard.press("End");
  await page.keyboard.type(TYPED);
  const expected = `第3句${TYPED}`;
  await expect.poll(status, { timeout: 30_000 }).toBe("saved");
  const saveBodies = () => page.evaluate(() => (window as unknown as SaveBodyWindow).__saveBodies ?? []);
  await expect.poll(async () => (await saveBodies()).length).toBeGreaterThan(0);
  expect(new Set(await saveBodies())).toEqual(new Set(["Blob"]));

  await openFile();
  expect(await page.locator(".cm-content .cm-line").nth(2).textContent()).toBe(expected);
  expect(await storedHex(2)).toBe(Buffer.from(expected, "utf8").toString("hex").toUpperCase());
  const stored = await invokeInPage<{ segments: SegmentDto[] }>(page, "load_file", { fileId: file.id });
  expect(stored.segments.map((s) => s.text)).toEqual(Array.from({ length: SEGMENTS }, (_, i) => (i === 2 ? expected : `第${i + 1}句`)));
  expect(policyErrors).toEqual([]);
});
