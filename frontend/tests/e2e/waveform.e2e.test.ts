// The editor's waveform pane against a real `kerno --serve`: opening a recording has the backend
// generate its peak levels, and the page reads them through the asset route without a failed request.
// The stored zoom decides which fine level the peaks canvas needs: 300 px/s reads level 3, 56 px/s level 2.
import { mkdir, mkdtemp, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, test } from "vitest";
import { ARTIFACTS_DIR, launchChromium, startKernoServe, type KernoServe } from "./harness";
import { toneWav } from "./wavFixture";
import { invokeInPage, openWorkspacePage } from "./workspacePage";

let kerno: KernoServe;
let browser: Awaited<ReturnType<typeof launchChromium>>;
let page: Page;
let workDir: string;
let fileName: string;
const policyErrors: string[] = [];
const failed: string[] = [];
const levelReads: string[] = [];

type Detail = { id: string; files: { id: string; name: string }[] };

async function openRecording(zoom: string): Promise<void> {
  await page.evaluate((z) => window.localStorage.setItem("kerno.p1.waveformPxPerSec", z), zoom);
  await page.reload();
  await page.getByRole("heading", { name: "欢迎回来" }).waitFor();
  await page.getByRole("list", { name: "最近文件" }).getByRole("listitem").filter({ hasText: fileName }).click();
  await page.getByRole("region", { name: "波形" }).waitFor();
}

// Columns of the peaks canvas that hold any painted pixel.
const paintedColumns = () =>
  page.evaluate(() => {
    const canvas = document.querySelector<HTMLCanvasElement>(".waveform-viewport-peaks-canvas");
    const ctx = canvas?.getContext("2d");
    if (!canvas || !ctx || canvas.width === 0) return 0;
    const { data, width, height } = ctx.getImageData(0, 0, canvas.width, canvas.height);
    let columns = 0;
    for (let x = 0; x < width; x++) {
      for (let y = 0; y < height; y++) {
        if (data[(y * width + x) * 4 + 3] > 0) {
          columns++;
          break;
        }
      }
    }
    return columns;
  });

beforeAll(async () => {
  await mkdir(ARTIFACTS_DIR, { recursive: true });
  workDir = await mkdtemp(join(tmpdir(), "kerno-e2e-waveform-"));
  await writeFile(join(workDir, "访谈.wav"), toneWav(4));
  kerno = await startKernoServe();
  browser = await launchChromium();
  page = await openWorkspacePage(browser.context, kerno.url, policyErrors, async (p) => {
    p.on("response", (response) => {
      if (response.status() >= 400) failed.push(`${response.status()} ${response.url()}`);
      const level = /_L(\d)\.dat(?:\?|$)/.exec(decodeURIComponent(response.url()));
      if (level && response.ok()) levelReads.push(`L${level[1]}`);
    });
  });
  const project = await invokeInPage<Detail>(page, "project_create_from_audio", { name: "波形测试", srcPath: join(workDir, "访谈.wav") });
  fileName = project.files[0].name;
});

afterAll(async () => {
  await browser?.close();
  await kerno?.stop();
  if (workDir) await rm(workDir, { recursive: true, force: true });
});

describe("the waveform pane", () => {
  test("opening a recording generates its peaks and draws them from the coarse levels and level 3", async () => {
    await openRecording("300");
    await page.getByText("波形就绪", { exact: true }).waitFor({ timeout: 30_000 });
    await expect.poll(() => [...new Set(levelReads)].sort(), { timeout: 30_000 }).toEqual(["L0", "L1", "L3"]);
    await expect.poll(paintedColumns).toBeGreaterThan(500);
    expect(await page.getByRole("img", { name: "转写波形与语段时间范围" }).count()).toBe(1);
    await page.screenshot({ path: join(ARTIFACTS_DIR, "waveform-pane.png") });
  });

  test("at the default zoom the page reads level 2; no request of the page failed", async () => {
    await openRecording("56");
    await page.getByText("波形就绪", { exact: true }).waitFor({ timeout: 30_000 });
    await expect.poll(() => [...new Set(levelReads)].sort(), { timeout: 30_000 }).toEqual(["L0", "L1", "L2", "L3"]);
    await expect.poll(paintedColumns).toBeGreaterThan(100);
    expect(failed).toEqual([]);
    expect(policyErrors).toEqual([]);
  });
});
