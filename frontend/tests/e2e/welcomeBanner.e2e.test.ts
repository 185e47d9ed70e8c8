// The welcome page when the engine's health answer comes after the recent files (no engine on
// 127.0.0.1:8741, so the answer brings the banner of a missing engine): the banner takes its place
// without moving the rows, and a press where a row was opens that file. The answer is held open
// until the test has read where the row is. Run under the port lock: the port must stay silent.
import { mkdir } from "node:fs/promises";
import { join } from "node:path";
import type { Locator, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, test } from "vitest";
import { segmentFixture } from "../../src/test/fixtures";
import { ARTIFACTS_DIR, engineHealth, launchChromium, startKernoServe, type KernoServe } from "./harness";
import { createEmptyProjectFromWelcome, invokeInPage, openWorkspacePage, recentFileButton, waitForWelcome } from "./workspacePage";

type HeldHealth = { __KERNO_TEST_HOLD_ASR_HEALTH__?: () => Promise<void>; __releaseAsrHealth__?: () => void };

let kerno: KernoServe;
let browser: Awaited<ReturnType<typeof launchChromium>>;
let page: Page;
const policyErrors: string[] = [];

// Before every load: the hooks on and each health answer held until the test releases them.
const holdHealthAnswers = async (target: Page) => {
  await target.addInitScript(() => {
    const held = window as unknown as HeldHealth & { __KERNO_TEST_HOOKS__?: boolean };
    held.__KERNO_TEST_HOOKS__ = true;
    const released = new Promise<void>((resolve) => void (held.__releaseAsrHealth__ = resolve));
    held.__KERNO_TEST_HOLD_ASR_HEALTH__ = () => released;
  });
};
const releaseHealthAnswers = () => page.evaluate(() => (window as unknown as HeldHealth).__releaseAsrHealth__?.());

const banner = () => page.getByRole("alert").filter({ hasText: "本机 ASR 未就绪" });
const boxOf = async (element: Locator) => {
  const box = await element.boundingBox();
  if (!box) throw new Error("the element is not shown");
  return box;
};

beforeAll(async () => {
  await mkdir(ARTIFACTS_DIR, { recursive: true });
  if ((await engineHealth()) !== "silent") throw new Error("something answers on 127.0.0.1:8741; this test needs the port silent (run it under the port lock)");
  kerno = await startKernoServe();
  browser = await launchChromium();
  page = await openWorkspacePage(browser.context, kerno.url, policyErrors, holdHealthAnswers);
  const { id } = await invokeInPage<{ id: string }>(page, "create_empty_project", { name: "田野访谈" });
  const { files } = await invokeInPage<{ files: { id: string }[] }>(page, "create_empty_text_file", { projectId: id, name: "访谈记录" });
  const segments = [segmentFixture(null, 0, 2, { idx: 0, text: "第一段访谈", kind: null })];
  await invokeInPage(page, "file_save_segments", { fileId: files[0].id, segments, countHits: false, explicitPairs: [], learnBaselineTexts: [] });
}, 120_000);

afterAll(async () => {
  await browser?.close();
  await kerno?.stop();
});

describe("the banner of a missing engine arriving late", () => {
  test("leaves the recent file where it was, and a press there opens it", async () => {
    await page.reload();
    await waitForWelcome(page);
    const row = recentFileButton(page, "访谈记录");
    await row.waitFor({ timeout: 60_000 });
    expect(await banner().count()).toBe(0);
    const before = await boxOf(row);

    await releaseHealthAnswers();
    await banner().waitFor({ timeout: 60_000 });
    await page.screenshot({ path: join(ARTIFACTS_DIR, "welcome-banner-late.png") });
    expect(await boxOf(row)).toEqual(before);

    await page.mouse.click(before.x + before.width / 2, before.y + before.height / 2);
    await page.locator("[data-transcript-editor-core='1']").waitFor({ timeout: 60_000 });
  }, 200_000);

  test("in a new project's hub, the banner and the back button share the top bar without overlapping", async () => {
    const home = page.getByRole("navigation", { name: "主工作区" }).getByRole("button", { name: "主页" });
    await expect.poll(() => home.isEnabled(), { timeout: 30_000 }).toBe(true);
    await home.click();
    await createEmptyProjectFromWelcome(page, "口述史");
    const back = page.getByRole("button", { name: "关闭当前项目，返回主页" });
    await back.waitFor({ timeout: 30_000 });
    await banner().waitFor({ timeout: 30_000 });
    const [backBox, bannerBox] = [await boxOf(back), await boxOf(banner())];
    expect(backBox.x + backBox.width).toBeLessThanOrEqual(bannerBox.x);
    await page.screenshot({ path: join(ARTIFACTS_DIR, "welcome-banner-in-project.png") });
    expect(policyErrors).toEqual([]);
  }, 120_000);
});
