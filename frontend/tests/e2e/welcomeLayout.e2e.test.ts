// The welcome page's layout with the onboarding checklist shown (as on a first start): the ledger's
// first rows and the search results stay in view at the main window's size and in a small window.
import { mkdir } from "node:fs/promises";
import { join } from "node:path";
import type { Locator, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, test } from "vitest";
import { ARTIFACTS_DIR, launchChromium, startKernoServe, type KernoServe } from "./harness";
import { invokeInPage as invokeShared, openWorkspacePage, waitForWelcome } from "./workspacePage";

let kerno: KernoServe;
let browser: Awaited<ReturnType<typeof launchChromium>>;
let page: Page;
const policyErrors: string[] = [];

const invokeInPage = <T>(cmd: string, args: Record<string, unknown> = {}) => invokeShared<T>(page, cmd, args);

beforeAll(async () => {
  await mkdir(ARTIFACTS_DIR, { recursive: true });
  kerno = await startKernoServe();
  browser = await launchChromium();
  page = await openWorkspacePage(browser.context, kerno.url, policyErrors);
  const { id } = await invokeInPage<{ id: string }>("create_empty_project", { name: "田野访谈" });
  for (let i = 1; i <= 8; i++) await invokeInPage("create_empty_text_file", { projectId: id, name: `访谈记录 ${i}` });
});

afterAll(async () => {
  await browser?.close();
  await kerno?.stop();
});

// How many of the elements lie wholly above `bottom` (the viewport's, or a scrolling panel's, lower
// edge), read in one pass over what the page shows: the list may still settle to the rows its measured
// height holds, and a row it drops is then not waited for.
const countInView = (items: Locator, bottom: number) =>
  items.evaluateAll(
    (elements, edge) =>
      elements.filter((element) => {
        const box = element.getBoundingClientRect();
        return box.height > 0 && box.top >= 0 && box.bottom <= edge;
      }).length,
    bottom,
  );

describe.each([
  { width: 1280, height: 800, ledgerRows: 5, hits: 5 },
  { width: 900, height: 600, ledgerRows: 3, hits: 3 },
])("at $width x $height with the checklist shown", ({ width, height, ledgerRows, hits }) => {
  test("the ledger's first rows and the search results are in view", async () => {
    await page.setViewportSize({ width, height });
    await page.reload();
    await waitForWelcome(page);
    const checklist = page.getByRole("region", { name: "上手清单" });
    await checklist.waitFor();

    const recent = page.getByRole("list", { name: "最近文件" }).getByRole("listitem");
    await expect.poll(() => countInView(recent, height), { timeout: 60_000 }).toBeGreaterThanOrEqual(ledgerRows);

    const input = page.getByRole("searchbox", { name: "搜索文件与转写内容" });
    await input.fill("访谈记录");
    const panel = page.getByRole("region", { name: "搜索结果" });
    const options = panel.getByRole("listbox", { name: "文件" }).getByRole("option");
    const hitsInView = async () => {
      const panelBox = await panel.boundingBox();
      return panelBox ? countInView(options, Math.min(height, panelBox.y + panelBox.height)) : 0;
    };
    await expect.poll(hitsInView, { timeout: 60_000 }).toBeGreaterThanOrEqual(hits);
    await page.screenshot({ path: join(ARTIFACTS_DIR, `welcome-layout-${width}x${height}.png`) });
    await input.press("Escape");

    // The checklist stays reachable: beside the ledger, or folded above it.
    const steps = checklist.getByRole("listitem");
    if (width >= 1280) expect(await steps.count()).toBe(5);
    else {
      expect(await steps.count()).toBe(0);
      await checklist.getByRole("button", { name: /^展开步骤/ }).click();
      expect(await steps.count()).toBe(5);
      await checklist.getByRole("button", { name: "收起步骤" }).click();
    }
    expect(policyErrors).toEqual([]);
  }, 300_000); // covers the two 60 s polls and the page's own 30 s waits
});
