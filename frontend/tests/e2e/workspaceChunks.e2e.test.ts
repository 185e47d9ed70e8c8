// The welcome page runs on the entry script alone; the workspace's parts (editor, settings, dialogs)
// come as their own script files under the page's content-security policy, fetched once the welcome
// page shows. A part whose file cannot be loaded shows a Chinese error instead of an empty page.
import { mkdir, mkdtemp, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, test } from "vitest";
import { ARTIFACTS_DIR, launchChromium, startKernoServe, type KernoServe } from "./harness";
import { toneWav } from "./wavFixture";
import { invokeInPage, openEmptyFileFromLedger, openWorkspacePage, recentFileButton } from "./workspacePage";

let kerno: KernoServe;
// Each case runs in its own browser, so that no file a case opened is restored in the next.
const browsers: Awaited<ReturnType<typeof launchChromium>>[] = [];
let workDir: string;
let fileName: string;
const policyErrors: string[] = [];

const scriptPath = (url: string) => new URL(url).pathname;
const isEntryScript = (path: string) => /\/assets\/index-[\w-]+\.js$/.test(path);

async function freshBrowser() {
  const browser = await launchChromium();
  browsers.push(browser);
  return browser;
}

beforeAll(async () => {
  await mkdir(ARTIFACTS_DIR, { recursive: true });
  workDir = await mkdtemp(join(tmpdir(), "kerno-e2e-chunks-"));
  await writeFile(join(workDir, "tone.wav"), toneWav(2));
  kerno = await startKernoServe();
  const page = await openWorkspacePage((await freshBrowser()).context, kerno.url, policyErrors);
  const project = await invokeInPage<{ files: { name: string }[] }>(page, "project_create_from_audio", {
    name: "分块加载",
    srcPath: join(workDir, "tone.wav"),
  });
  fileName = project.files[0].name;
  await page.close();
});

afterAll(async () => {
  for (const browser of browsers) await browser.close();
  await kerno?.stop();
  if (workDir) await rm(workDir, { recursive: true, force: true });
});

describe("the workspace's script files", () => {
  test("are fetched after the welcome page shows, under the policy, and a file then opens in the editor", async () => {
    const scripts: string[] = [];
    const page = await openWorkspacePage((await freshBrowser()).context, kerno.url, policyErrors, async (opened) => {
      opened.on("request", (request) => {
        if (request.resourceType() === "script") scripts.push(scriptPath(request.url()));
      });
    });
    // Nothing touched yet: the editor's file arrives on its own.
    await expect.poll(() => scripts.some((path) => /\/assets\/EditorWorkspace-[\w-]+\.js$/.test(path)), { timeout: 30_000 }).toBe(true);
    expect(scripts.filter(isEntryScript)).toHaveLength(1);
    await openEmptyFileFromLedger(page, fileName);
    expect(policyErrors).toEqual([]);
    await page.close();
  });

  test("with every file but the entry unreachable, the welcome page still shows its content and the missing part is named", async () => {
    const page = await openWorkspacePage((await freshBrowser()).context, kerno.url, policyErrors, async (opened) => {
      await opened.route("**/assets/*.js", (route) =>
        isEntryScript(scriptPath(route.request().url())) ? route.continue() : route.abort("connectionfailed"),
      );
    });
    const recent = page.getByRole("list", { name: "最近文件" });
    await recent.getByRole("listitem").filter({ hasText: fileName }).waitFor({ state: "attached" });
    const alert = page.getByRole("alert").filter({ hasText: "界面模块加载失败" });
    await alert.first().waitFor({ timeout: 30_000 });
    expect(await alert.first().textContent()).toContain("无法载入「工作区对话框」所需的程序文件。请重新加载页面；若问题持续，请重启应用。");
    expect(policyErrors).toEqual([]);
    await page.close();
  });

  test("when the editor's file cannot be loaded, opening a file says so in Chinese instead of an empty page", async () => {
    const page = await openWorkspacePage((await freshBrowser()).context, kerno.url, policyErrors, async (opened) => {
      await opened.route("**/assets/EditorWorkspace-*.js", (route) => route.abort("connectionfailed"));
    });
    await recentFileButton(page, fileName).click();
    const alert = page.getByRole("alert").filter({ hasText: "界面模块加载失败" });
    await alert.waitFor({ timeout: 30_000 });
    expect(await alert.textContent()).toContain("无法载入「编辑器」所需的程序文件。请重新加载页面；若问题持续，请重启应用。");
    expect(await alert.getByRole("button", { name: "重新加载" }).count()).toBe(1);
    await page.screenshot({ path: join(ARTIFACTS_DIR, "workspace-chunk-failure.png") });
    expect(policyErrors).toEqual([]);
    await page.close();
  });
});
