// The shared dialog, toast and context menu under the real content-security policy, in the
// default and a dark theme, with screenshots for review.
import { mkdir } from "node:fs/promises";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, test } from "vitest";
import { launchChromium, REPO_DIR, startKernoServe, type KernoServe } from "./harness";

const ARTIFACTS = join(REPO_DIR, "test-artifacts");
const THEME_KEY = "kerno.office-shell-theme.v1";

let kerno: KernoServe;
let browser: Awaited<ReturnType<typeof launchChromium>>;
let page: Page;
const policyErrors: string[] = [];

beforeAll(async () => {
  await mkdir(ARTIFACTS, { recursive: true });
  kerno = await startKernoServe();
  browser = await launchChromium();
  await browser.context.grantPermissions(["clipboard-read", "clipboard-write"], { origin: kerno.origin });
  page = await browser.context.newPage();
  await page.setViewportSize({ width: 1280, height: 800 });
  page.on("console", (message) => {
    if (/Content Security Policy/i.test(message.text())) policyErrors.push(message.text());
  });
  await page.goto(kerno.url);
});

afterAll(async () => {
  await browser?.close();
  await kerno?.stop();
});

const dataFolder = () => page.locator(".build-info-path");

// A right-click at a given point of the window (the row itself sits elsewhere), or on the row.
async function openMenu(at?: { x: number; y: number }) {
  if (at) await dataFolder().dispatchEvent("contextmenu", { clientX: at.x, clientY: at.y, button: 2 });
  else await dataFolder().click({ button: "right" });
  const menu = page.getByRole("menu");
  await menu.waitFor();
  return menu;
}

describe.each([
  ["default", null, "rgb(255, 255, 255)"],
  ["black", "dark", "rgb(27, 26, 25)"],
])("the %s theme", (theme, darkMarker, panelBackground) => {
  beforeAll(async () => {
    await page.evaluate(([key, value]) => localStorage.setItem(key, value), [THEME_KEY, theme]);
    await page.reload();
    await dataFolder().waitFor();
  });

  test("marks the root for the theme", async () => {
    expect(await page.locator("html").getAttribute("data-theme")).toBe(darkMarker);
  });

  test("copying the data folder from its context menu shows a toast; the menu stays 8 px inside", async () => {
    const menu = await openMenu({ x: 1278, y: 790 });
    const box = (await menu.boundingBox())!;
    expect(box.x + box.width).toBeLessThanOrEqual(1280 - 8 + 0.5);
    expect(box.y + box.height).toBeLessThanOrEqual(800 - 8 + 0.5);
    await page.getByRole("menuitem", { name: "复制路径" }).click();
    await expect.poll(() => page.getByRole("status").filter({ hasText: "已复制数据目录路径" }).count()).toBe(1);
    expect(await page.evaluate(() => navigator.clipboard.readText())).toBe(kerno.dataRoot);

    const again = await openMenu();
    await again.getByRole("menuitem", { name: "打开数据目录" }).hover();
    await page.screenshot({ path: join(ARTIFACTS, `shared-ui-${theme}-menu-toast.png`) });
    await page.keyboard.press("Escape");
    await expect.poll(() => page.getByRole("menu").count()).toBe(0);
  });

  test("the about dialog lists the licence notices in a panel placed through the nonce'd styles", async () => {
    const menu = await openMenu();
    await menu.getByRole("menuitem", { name: "复制路径" }).click();
    await page.getByRole("status").filter({ hasText: "已复制数据目录路径" }).waitFor();
    await page.getByRole("button", { name: "关于" }).click();
    const dialog = page.getByRole("dialog", { name: "关于" });
    await dialog.getByText("第三方组件声明", { exact: false }).first().waitFor();
    const panel = await dialog.evaluate((el) => {
      const style = getComputedStyle(el);
      return { width: style.width, position: style.position, background: style.backgroundColor };
    });
    expect(panel).toEqual({ width: "560px", position: "fixed", background: panelBackground });
    expect(await page.evaluate(() => document.querySelectorAll("[style]").length)).toBe(0);
    await page.screenshot({ path: join(ARTIFACTS, `shared-ui-${theme}-dialog-toast.png`) });

    await page.keyboard.press("Escape");
    await expect.poll(() => dialog.count()).toBe(0);
    expect(policyErrors).toEqual([]);
  });
});
