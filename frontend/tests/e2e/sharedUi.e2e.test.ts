// The settings window and a toast under the real content-security policy, in the default and a
// dark theme, with screenshots for review.
import { mkdir } from "node:fs/promises";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, test } from "vitest";
import { ARTIFACTS_DIR, launchChromium, startKernoServe, type KernoServe } from "./harness";
import { openWorkspacePage, waitForWelcome } from "./workspacePage";

const THEME_KEY = "kerno.office-shell-theme.v1";

let kerno: KernoServe;
let browser: Awaited<ReturnType<typeof launchChromium>>;
let page: Page;
const policyErrors: string[] = [];

beforeAll(async () => {
  await mkdir(ARTIFACTS_DIR, { recursive: true });
  kerno = await startKernoServe();
  browser = await launchChromium();
  await browser.context.grantPermissions(["clipboard-read", "clipboard-write"], { origin: kerno.origin });
  page = await openWorkspacePage(browser.context, kerno.url, policyErrors);
});

afterAll(async () => {
  await browser?.close();
  await kerno?.stop();
});

const settings = () => page.getByRole("dialog", { name: "设置" });

describe.each([
  ["default", null, "rgb(255, 255, 255)"],
  ["black", "dark", "rgb(27, 26, 25)"],
])("the %s theme", (theme, darkMarker, panelBackground) => {
  beforeAll(async () => {
    await page.evaluate(([key, value]) => localStorage.setItem(key, value), [THEME_KEY, theme]);
    await page.reload();
    await waitForWelcome(page);
  });

  test("marks the root for the theme", async () => {
    expect(await page.locator("html").getAttribute("data-theme")).toBe(darkMarker);
  });

  test("the settings window is a panel placed through the nonce'd styles; copying the version shows a toast", async () => {
    await page.getByRole("button", { name: /^设置 \(Ctrl\+,\)$/ }).click();
    const panel = await settings().evaluate((el) => {
      const style = getComputedStyle(el);
      return { width: style.width, position: style.position, background: style.backgroundColor };
    });
    expect(panel).toEqual({ width: "920px", position: "fixed", background: panelBackground });
    await settings().getByRole("button", { name: /关于/ }).click();
    await settings().getByText("第三方组件声明", { exact: false }).first().waitFor();
    await settings().getByRole("button", { name: "复制版本信息" }).click();
    await expect.poll(() => page.getByRole("status").filter({ hasText: "已复制版本信息" }).count()).toBe(1);
    const copied = await page.evaluate(() => navigator.clipboard.readText());
    expect(copied.split("\n").slice(0, 2)).toEqual(["kerno-desktop 1.0.0", `platform: linux ${process.arch === "arm64" ? "aarch64" : "x86_64"}`]);
    expect(copied).toContain(`app_data_root: ${kerno.dataRoot}\n`);
    expect(await page.evaluate(() => document.querySelectorAll("[style]").length)).toBe(0);
    await page.screenshot({ path: join(ARTIFACTS_DIR, `shared-ui-${theme}-settings-toast.png`) });

    await page.keyboard.press("Escape");
    await expect.poll(() => settings().count()).toBe(0);
    expect(policyErrors).toEqual([]);
  });
});
