// A page of the served workspace in the main window's size, with Content Security Policy
// complaints collected, opened and waited for until the welcome page shows.
import type { BrowserContext, Locator, Page } from "playwright-core";
import { expect } from "vitest";
import type { KernoIpcGlobal } from "../../src/ipc/core";
import { mkdir } from "node:fs/promises";
import { join } from "node:path";
import { ARTIFACTS_DIR, launchChromium, startKernoServe, waitForEngine, type KernoServe } from "./harness";

// `beforeOpen` runs before the first navigation (routes that must catch start-up commands).
export async function openWorkspacePage(
  context: BrowserContext,
  url: string,
  policyErrors: string[],
  beforeOpen?: (page: Page) => Promise<void>,
): Promise<Page> {
  const page = await context.newPage();
  await page.setViewportSize({ width: 1280, height: 800 });
  page.on("console", (message) => {
    if (/Content Security Policy/i.test(message.text())) policyErrors.push(message.text());
  });
  if (beforeOpen) await beforeOpen(page);
  await page.goto(url);
  await waitForWelcome(page);
  return page;
}

// Runs a command through the page's own bridge.
export function invokeInPage<T>(page: Page, cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  return page.evaluate(
    ([name, params]) => (window as unknown as { __KERNO_IPC__: KernoIpcGlobal }).__KERNO_IPC__.invoke<unknown>(name, params),
    [cmd, args] as const,
  ) as Promise<T>;
}

// The button that opens a file of the welcome page's recent files (the first one without a name).
// A press on it while the page is busy opens the file once the busy spell ends.
export function recentFileButton(page: Page, fileName?: string): Locator {
  const rows = page.getByRole("list", { name: "最近文件" }).getByRole("listitem");
  return (fileName === undefined ? rows.first() : rows.filter({ hasText: fileName })).locator("button.ledger-row-main");
}

// Waits for `shown`; when it does not come, the failure says what the page showed instead and
// keeps a screenshot named after `what`.
async function waitShowing(page: Page, shown: Locator, what: string, failure: string) {
  try {
    await shown.waitFor();
  } catch (error) {
    const shot = join(ARTIFACTS_DIR, `${what}-timeout-${Date.now()}.png`);
    await page.screenshot({ path: shot }).catch(() => undefined);
    const text = await page.evaluate(() => document.body.innerText.slice(0, 2000)).catch(() => "");
    throw new Error(`${failure} (${shot}); the page showed:\n${text}`, { cause: error });
  }
}

// Waits for the welcome page's heading.
export const waitForWelcome = (page: Page) => waitShowing(page, page.getByRole("heading", { name: "欢迎回来" }), "welcome", "the welcome page did not show");

// Opens a file from the welcome page's recent files and waits for its transcript editor.
export async function openFileFromLedger(page: Page, fileName: string) {
  await recentFileButton(page, fileName).click();
  await waitShowing(page, page.locator("[data-transcript-editor-core='1']"), "open-file", `the editor of ${fileName} did not open`);
}

// A new project holding the recording at `srcPath`, created through the page's bridge; the page
// is reloaded to show it. Answers the recording's file id.
export async function createProjectFromRecording(page: Page, name: string, srcPath: string): Promise<string> {
  const project = await invokeInPage<{ files: { id: string }[] }>(page, "project_create_from_audio", { name, srcPath });
  await page.reload();
  await waitForWelcome(page);
  return project.files[0].id;
}

// Creates an empty project named `name` through the welcome page's 新建项目 dialog and leaves its
// information for later; the project's hub shows.
export async function createEmptyProjectFromWelcome(page: Page, name: string) {
  await page.getByRole("button", { name: "新建项目" }).first().click();
  const create = page.getByRole("dialog", { name: "新建项目" });
  await create.getByLabel("项目名称").fill(name);
  await create.getByRole("button", { name: "创建空项目" }).click();
  const info = page.getByRole("dialog", { name: "项目信息" });
  await info.getByRole("button", { name: "稍后填写" }).click();
  await expect.poll(() => info.count()).toBe(0);
}

// Before the page loads: the page's test hooks on (the save hold, the editor's handle).
export const turnTestHooksOn = (page: Page) => page.addInitScript(() => void (window.__KERNO_TEST_HOOKS__ = true));

// Before the page loads: the test hooks on, every built-in online provider's preset endpoints
// pointed at `origin` (a fake service).
export async function pointOnlineProvidersAt(page: Page, origin: string) {
  await page.addInitScript((fakeOrigin) => {
    window.__KERNO_TEST_HOOKS__ = true;
    window.__KERNO_TEST_STT_ORIGIN__ = fakeOrigin;
  }, origin);
}

// Opens a recording without segments from the recent files; the editor shows its empty hint.
export async function openEmptyFileFromLedger(page: Page, fileName: string) {
  await recentFileButton(page, fileName).click();
  await page.getByText("尚未有语段：请先点击「自动转录」。").waitFor({ timeout: 30_000 });
}

// Picks `item` from the open file's toolbar menu "导入" or "导出" once the menu can be used.
export async function editorToolbarMenuItem(page: Page, menu: "导入" | "导出", item: string) {
  const toolbar = page.locator(".editor-toolbar");
  await expect.poll(() => toolbar.getByRole("button", { name: menu, exact: true }).isEnabled(), { timeout: 30_000 }).toBe(true);
  await toolbar.getByRole("button", { name: menu, exact: true }).click();
  await page.getByRole("menu", { name: menu }).getByRole("menuitem", { name: item }).click();
}

// Opens (when closed) the collapsible section of the settings window titled `title`.
export async function openSettingsFold(page: Page, title: string) {
  const details = page
    .getByRole("dialog", { name: "设置" })
    .locator("details", { has: page.locator("summary", { hasText: title }) });
  if ((await details.getAttribute("open")) === null) await details.locator("summary").first().click();
  // The section's body renders once it is open.
  await details.locator(":scope > :not(summary)").first().waitFor();
  return details;
}

export type ManagedEngineWorkspace = { kerno: KernoServe; page: Page; close(): Promise<void> };

// A `kerno --serve` that manages the real engine on 127.0.0.1:8741 (callers hold the port lock),
// once this system's engine answers there, with the workspace open in a browser page (and the
// screenshot folder made).
export async function openManagedEngineWorkspace(env: Record<string, string>, policyErrors: string[]): Promise<ManagedEngineWorkspace> {
  await mkdir(ARTIFACTS_DIR, { recursive: true });
  const kerno = await startKernoServe({ manageEngine: true, env });
  let browser: Awaited<ReturnType<typeof launchChromium>> | undefined;
  try {
    await waitForEngine((health) => health === "kerno-asr" || health === "ready", 60_000);
    browser = await launchChromium();
    const page = await openWorkspacePage(browser.context, kerno.url, policyErrors);
    const opened = browser;
    return {
      kerno,
      page,
      close: async () => {
        await opened.close();
        await kerno.stop();
      },
    };
  } catch (error) {
    // The caller never gets a workspace to close: the server and the browser stop here.
    await browser?.close();
    await kerno.stop();
    throw error;
  }
}

// The top bar's local-engine chip, the settings window and its 本机 ASR status region.
export const localAsrChip = (page: Page) => page.getByRole("button", { name: "本机 ASR 是否可转写（当前所选模型） · 打开本机 ASR 配置" });
export const settingsDialog = (page: Page) => page.getByRole("dialog", { name: "设置" });
export const localAsrStatus = (page: Page) => settingsDialog(page).getByRole("region", { name: "本机 ASR 状态" });
