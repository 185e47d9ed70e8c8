// The top bar's "在线 STT" chip against `kerno --serve` (no engine) and the fake OpenAI-compatible
// service on 127.0.0.1: it follows a save with its probe, a clear of the saved key, and a reload,
// where it reads the stored settings as soon as the key store has answered.
import { mkdir } from "node:fs/promises";
import { join } from "node:path";
import type { Page, Route } from "playwright-core";
import { afterAll, beforeAll, describe, expect, test } from "vitest";
import { startFakeOpenAiStt, type FakeOpenAiStt } from "../../../backend/tests/fakes/fake_openai_stt_server";
import { ARTIFACTS_DIR, launchChromium, startKernoServe, type KernoServe } from "./harness";
import { openWorkspacePage, pointOnlineProvidersAt, waitForWelcome } from "./workspacePage";

const API_KEY = "sk-e2e-chip-51d0";
const WAIT = { timeout: 15_000, interval: 100 };
// Well under the 10 s health refresh that used to be the chip's only other way to learn of it.
const PROMPT = { timeout: 8_000, interval: 50 };

let fake: FakeOpenAiStt;
let kerno: KernoServe;
let browser: Awaited<ReturnType<typeof launchChromium>>;
let page: Page;
const policyErrors: string[] = [];
// Key-store checks held open by the test, released by `releaseKeyChecks`.
let holdKeyChecks = false;
const heldKeyChecks: Route[] = [];

beforeAll(async () => {
  await mkdir(ARTIFACTS_DIR, { recursive: true });
  fake = await startFakeOpenAiStt({ apiKey: API_KEY, segments: [{ start: 0, end: 1, text: "一句。" }] });
  kerno = await startKernoServe();
  browser = await launchChromium();
  page = await openWorkspacePage(browser.context, kerno.url, policyErrors, async (p) => {
    await pointOnlineProvidersAt(p, fake.origin);
    await p.route("**/ipc", async (route) => {
      const { cmd } = JSON.parse(route.request().postData() ?? "{}") as { cmd: string };
      if (holdKeyChecks && cmd === "stt_has_stored_api_key") heldKeyChecks.push(route);
      else await route.continue();
    });
  });
});

afterAll(async () => {
  await browser?.close();
  await kerno?.stop();
  await fake?.stop();
});

const settings = () => page.getByRole("dialog", { name: "设置" });
const onlineChip = () => page.locator(".welcome-top-bar").getByRole("button", { name: / · 打开在线 STT 配置$/ });
const onlineChipText = async () => ((await onlineChip().count()) === 0 ? null : await onlineChip().textContent());

async function openOnlineSettings() {
  await page.getByRole("button", { name: /^设置 \(Ctrl\+,\)$/ }).click();
  await settings().getByRole("navigation", { name: "设置导航" }).getByRole("button", { name: /在线 STT/ }).click();
}

async function saveKey() {
  await settings().getByLabel("根凭证 / API 密钥").fill(API_KEY);
  await settings().getByRole("button", { name: "保存在线配置" }).click();
  await page.getByText(/在线 STT 可达（约 \d+ ms）/).first().waitFor();
  await expect.poll(() => settings().getByRole("region", { name: "在线 STT 状态" }).getByRole("heading").textContent(), WAIT).toBe("在线 STT · 服务就绪");
}

describe("the 在线 STT chip of the top bar", () => {
  test("there is no online chip before the online service is set up", async () => {
    expect(await onlineChipText()).toBeNull();
  });

  test("a save with its probe turns the chip to the ready provider", async () => {
    await openOnlineSettings();
    await saveKey();
    await expect.poll(onlineChipText, WAIT).toBe("OpenAI");
    expect(await onlineChip().getAttribute("title")).toBe("在线 STT · 服务就绪 · 已验证，可转写。 · 打开在线 STT 配置");
    await page.screenshot({ path: join(ARTIFACTS_DIR, "online-stt-chip-ready.png") });
  });

  test("clearing the saved key takes the chip off ready", async () => {
    await settings().getByRole("button", { name: "清除已保存密钥" }).click();
    await page.getByText("已清除本地保存的密钥。").first().waitFor();
    await expect.poll(onlineChipText, WAIT).not.toBe("OpenAI");
    expect([null, "在线 STT 待验证"]).toContain(await onlineChipText());
  });

  test("after a reload the chip waits for the key store only, then reads ready again", async () => {
    await saveKey();
    await expect.poll(onlineChipText, WAIT).toBe("OpenAI");
    holdKeyChecks = true;
    await page.reload();
    await waitForWelcome(page);
    await expect.poll(() => heldKeyChecks.length, WAIT).toBeGreaterThan(0);
    expect(await onlineChipText()).not.toBe("OpenAI");
    holdKeyChecks = false;
    for (const route of heldKeyChecks.splice(0)) await route.continue();
    await expect.poll(onlineChipText, PROMPT).toBe("OpenAI");
    await page.screenshot({ path: join(ARTIFACTS_DIR, "online-stt-chip-reloaded.png") });
    expect(policyErrors).toEqual([]);
  });
});
