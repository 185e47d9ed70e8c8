// Nothing typed is lost around a save, against a real `kerno --serve`: a character typed while an
// autosave is held open (through the page's test hook, between the save's command and its re-read)
// stays in the editor, is stored by the next autosave and is there after a reload; a character
// typed just before the back button is pressed makes the leave guard ask, and its save stores it;
// the save's body goes as a Blob (the list is longer than one slice of the sliced writer) and the
// database holds the typed characters byte for byte. A save after one the file stored as sent sends only
// the changed rows; after another writer changed the file, the whole list again. A save whose answer
// says the file holds the list as sent is not read back; one whose stored list differs (another writer: a database trigger) is,
// and the page shows what was stored.
import { execFile } from "node:child_process";
import { mkdtemp, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { promisify } from "node:util";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, test } from "vitest";
import type { SegmentDto } from "../../src/ipc/projectTypes";
import { launchChromium, startKernoServe, type KernoServe } from "./harness";
import { srtOf } from "./srtFixture";
import { invokeInPage as invokeShared, openFileFromLedger, openWorkspacePage, waitForWelcome } from "./workspacePage";

let kerno: KernoServe;
let browser: Awaited<ReturnType<typeof launchChromium>>;
let page: Page;
let workDir: string;
let file: { id: string; name: string };
const policyErrors: string[] = [];

type HoldWindow = { __KERNO_TEST_HOLD_SAVE__?: () => Promise<void>; __saveHeld?: boolean; __releaseSave?: () => void };
type SaveBodyWindow = { __saveBodies?: string[]; __fileReads?: number };

const invokeInPage = <T>(cmd: string, args: Record<string, unknown> = {}) => invokeShared<T>(page, cmd, args);
const storedText = async (idx: number) => (await invokeInPage<{ segments: SegmentDto[] }>("load_file", { fileId: file.id })).segments[idx].text;
const listText = (idx: number) => page.evaluate((i) => window.__KERNO_TEST_EDITOR__?.segments()[i]?.text ?? null, idx);
const status = () => page.evaluate(() => window.__KERNO_TEST_EDITOR__?.autoSaveStatus() ?? null);
const lines = () => page.locator(".cm-content .cm-line");

async function openFile() {
  await page.reload();
  await waitForWelcome(page);
  await openFileFromLedger(page, file.name);
  await expect.poll(status).toBe("saved");
}

async function typeAtEndOfLine(idx: number, text: string) {
  await lines().nth(idx).click();
  await page.keyboard.press("End");
  await page.keyboard.type(text);
}

beforeAll(async () => {
  workDir = await mkdtemp(join(tmpdir(), "kerno-e2e-typing-save-"));
  kerno = await startKernoServe();
  browser = await launchChromium();
  page = await openWorkspacePage(browser.context, kerno.url, policyErrors, async (p) => {
    // The test hooks on; what kind of body each save's request carries is recorded.
    await p.addInitScript(() => {
      window.__KERNO_TEST_HOOKS__ = true;
      const w = window as unknown as SaveBodyWindow;
      w.__saveBodies = [];
      w.__fileReads = 0;
      const send = window.fetch.bind(window);
      window.fetch = (input, init) => {
        const body = init?.body;
        if (String(input) === "/ipc" && typeof body === "string" && body.includes('"cmd":"load_file"')) w.__fileReads! += 1;
        if (String(input) === "/ipc" && body instanceof Blob) {
          void body.slice(0, 40).text().then((head) => head.includes('"file_save_segments"') && w.__saveBodies!.push("Blob"));
        } else if (String(input) === "/ipc" && String(body).includes('"file_save_segments"'))
          w.__saveBodies!.push(String(body).includes('"sentRows"') ? "changed rows" : typeof body);
        return send(input, init);
      };
    });
  });
  const path = join(workDir, "长访谈.srt");
  await writeFile(path, srtOf(Array.from({ length: 300 }, (_, i) => `第${i + 1}句`), 2));
  const project = await invokeInPage<{ files: { id: string; name: string }[] }>("create_project_from_text", { name: "打字与保存", srcPath: path });
  file = project.files[0];
});

afterAll(async () => {
  await browser?.close();
  await kerno?.stop();
  if (workDir) await rm(workDir, { recursive: true, force: true });
});

describe("typing around a save", () => {
  test("a character typed while the autosave is held open is kept, saved next, and there after a reload", async () => {
    await openFile();
    await page.evaluate(() => {
      const w = window as unknown as HoldWindow;
      w.__saveHeld = false;
      w.__KERNO_TEST_HOLD_SAVE__ = () =>
        new Promise<void>((resolve) => {
          w.__saveHeld = true;
          w.__releaseSave = resolve;
        });
    });
    await typeAtEndOfLine(2, "甲乙");
    // The pause lets the autosave start; the hook keeps it open.
    await expect.poll(() => page.evaluate(() => (window as unknown as HoldWindow).__saveHeld), { timeout: 10_000 }).toBe(true);
    expect(await status()).toBe("saving");
    await page.keyboard.type("丙");
    await expect.poll(() => listText(2)).toBe("第3句甲乙丙");
    await page.evaluate(() => {
      const w = window as unknown as HoldWindow;
      delete w.__KERNO_TEST_HOLD_SAVE__;
      w.__releaseSave?.();
    });
    await expect.poll(() => storedText(2), { timeout: 10_000 }).toBe("第3句甲乙丙");
    await expect.poll(status).toBe("saved");
    expect(await listText(2)).toBe("第3句甲乙丙");

    await openFile();
    expect(await lines().nth(2).textContent()).toBe("第3句甲乙丙");
    expect(await storedText(2)).toBe("第3句甲乙丙");
  });

  test("the back button right after a keystroke asks first, and saving stores the character", async () => {
    await openFile();
    // The back button is pressed in the task right after the keystroke's input, well before the
    // editor hands the keystroke to the segment list.
    await page.locator(".cm-content").evaluate((content) =>
      content.addEventListener("input", () => setTimeout(() => document.querySelector<HTMLButtonElement>('button[aria-label="返回项目文件列表"]')?.click(), 0), { once: true }),
    );
    await typeAtEndOfLine(4, "丁");
    const dialog = page.getByRole("alertdialog", { name: "未保存的语段修改" });
    await dialog.waitFor({ timeout: 5_000 });
    await dialog.getByRole("button", { name: "保存并离开" }).click();
    await expect.poll(() => dialog.count(), { timeout: 15_000 }).toBe(0);
    await expect.poll(() => storedText(4), { timeout: 10_000 }).toBe("第5句丁");

    await openFile();
    expect(await lines().nth(4).textContent()).toBe("第5句丁");
    expect(policyErrors).toEqual([]);
  });

  test("typed quotes, backslashes, brackets and characters outside the BMP go as a Blob and are stored byte for byte", async () => {
    const typed = '引号"与\\反斜杠[逗,号]{}😀𠀀末';
    const expected = `第7句${typed}`;
    await openFile();
    await page.evaluate(() => void ((window as unknown as SaveBodyWindow).__saveBodies = []));
    await typeAtEndOfLine(6, typed);
    await expect.poll(() => storedText(6), { timeout: 10_000 }).toBe(expected);
    await expect.poll(status).toBe("saved");
    const saveBodies = () => page.evaluate(() => (window as unknown as SaveBodyWindow).__saveBodies ?? []);
    await expect.poll(async () => (await saveBodies()).length).toBeGreaterThan(0);
    expect(new Set(await saveBodies())).toEqual(new Set(["Blob"]));

    await openFile();
    expect(await lines().nth(6).textContent()).toBe(expected);
    const sql = `SELECT hex(text) FROM segments WHERE file_id = '${file.id}' AND idx = 6;`;
    const { stdout } = await promisify(execFile)("sqlite3", [join(kerno.dataRoot, "kerno.sqlite3"), sql]);
    expect(stdout.trim()).toBe(Buffer.from(expected, "utf8").toString("hex").toUpperCase());
    expect(policyErrors).toEqual([]);
  });
});

describe("a save after the first sends only the changed rows", () => {
  const saveBodies = () => page.evaluate(() => (window as unknown as SaveBodyWindow).__saveBodies ?? []);
  const persisted = (list: SegmentDto[]) => list.map((s) => [s.uid, s.start_sec, s.end_sec, s.text, s.text_stage, s.kind ?? null, s.annotation ?? null, Boolean(s.frozen)]);
  const storedList = async () => persisted((await invokeInPage<{ segments: SegmentDto[] }>("load_file", { fileId: file.id })).segments);
  const pageList = async () => persisted(await page.evaluate(() => window.__KERNO_TEST_EDITOR__?.segments() ?? []));

  test("and the whole list once another writer changed the file; the file holds the page's list after each", async () => {
    await openFile();
    await page.evaluate(() => void ((window as unknown as SaveBodyWindow).__saveBodies = []));
    const steps = [
      { line: 12, typed: "己", bodies: ["Blob"] },
      { line: 13, typed: "庚", bodies: ["Blob", "changed rows"] },
      { line: 14, typed: "辛", otherWriter: 20, bodies: ["Blob", "changed rows", "changed rows", "Blob"] },
    ];
    for (const step of steps) {
      if (step.otherWriter !== undefined)
        await promisify(execFile)("sqlite3", [join(kerno.dataRoot, "kerno.sqlite3"), `UPDATE segments SET text = '别处改' WHERE file_id = '${file.id}' AND idx = ${step.otherWriter};`]);
      await typeAtEndOfLine(step.line, step.typed);
      await expect.poll(() => storedText(step.line), { timeout: 10_000 }).toBe(`第${step.line + 1}句${step.typed}`);
      await expect.poll(status, { timeout: 10_000 }).toBe("saved");
      expect(await saveBodies()).toEqual(step.bodies);
      expect(await storedList()).toEqual(await pageList());
    }
    expect(await storedText(20)).toBe("第21句");
    expect(policyErrors).toEqual([]);
  });
});

describe("the save's answer", () => {
  const sqlite = (sql: string) => promisify(execFile)("sqlite3", [join(kerno.dataRoot, "kerno.sqlite3"), sql]);
  const fileReads = () => page.evaluate(() => (window as unknown as SaveBodyWindow).__fileReads ?? 0);
  // Read beside the page, so that the page's own reads are counted alone.
  const dbText = async (idx: number) =>
    Buffer.from((await sqlite(`SELECT hex(text) FROM segments WHERE file_id = '${file.id}' AND idx = ${idx};`)).stdout.trim(), "hex").toString("utf8");

  test.each([
    { name: "stored as sent: the list is not read back and the typed text stays", line: 8, trigger: null, shown: "第9句戊", reads: 0 },
    {
      name: "stored otherwise (another writer changed the row in the save's transaction): read back and shown",
      line: 10,
      trigger: "另一处",
      shown: "第11句戊（另一处）",
      reads: 1,
    },
  ])("$name", async ({ line, trigger, shown, reads }) => {
    if (trigger)
      await sqlite(
        `CREATE TRIGGER e2e_other_writer AFTER UPDATE OF text ON segments WHEN NEW.file_id = '${file.id}' AND NEW.idx = ${line} AND NEW.text NOT LIKE '%（${trigger}）' BEGIN UPDATE segments SET text = NEW.text || '（${trigger}）' WHERE id = NEW.id; END;`,
      );
    try {
      await openFile();
      await page.evaluate(() => void ((window as unknown as SaveBodyWindow).__fileReads = 0));
      await typeAtEndOfLine(line, "戊");
      // The editor keeps its own text while it has focus; away from it, it shows the list.
      await page.locator(".cm-content").blur();
      await expect.poll(() => dbText(line), { timeout: 10_000 }).toBe(shown);
      await expect.poll(status, { timeout: 10_000 }).toBe("saved");
      await expect.poll(() => lines().nth(line).textContent(), { timeout: 10_000 }).toBe(shown);
      expect(await listText(line)).toBe(shown);
      expect(await fileReads()).toBe(reads);
    } finally {
      if (trigger) await sqlite("DROP TRIGGER IF EXISTS e2e_other_writer;");
    }
    expect(policyErrors).toEqual([]);
  });
});
