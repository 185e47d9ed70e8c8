// The settings page "在线 STT" against `kerno --serve` and a fake OpenAI-compatible service on
// 127.0.0.1: the page points the built-in providers at the fake through its test hook.
import { mkdir } from "node:fs/promises";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, test } from "vitest";
import { startFakeOpenAiStt, type FakeOpenAiStt } from "../../../backend/tests/fakes/fake_openai_stt_server";
import { ARTIFACTS_DIR, launchChromium, startKernoServe, type KernoServe } from "./harness";
import { invokeInPage, openWorkspacePage } from "./workspacePage";

const API_KEY = "sk-e2e-fake-7c21";
const SEGMENTS = [
  { start: 0, end: 1.5, text: "第一句来自假的在线服务。" },
  { start: 1.5, end: 3, text: "第二句也来自假的在线服务。" },
];

let fake: FakeOpenAiStt;
let kerno: KernoServe;
let browser: Awaited<ReturnType<typeof launchChromium>>;
let page: Page;
const policyErrors: string[] = [];

beforeAll(async () => {
  await mkdir(ARTIFACTS_DIR, { recursive: true });
  fake = await startFakeOpenAiStt({ apiKey: API_KEY, segments: SEGMENTS });
  kerno = await startKernoServe();
  browser = await launchChromium();
  page = await openWorkspacePage(browser.context, kerno.url, policyErrors, async (p) => {
    await p.addInitScript((origin) => {
      window.__KERNO_TEST_HOOKS__ = true;
      window.__KERNO_TEST_STT_ORIGIN__ = origin;
    }, fake.origin);
  });
  await page.getByRole("button", { name: /^设置 \(Ctrl\+,\)$/ }).click();
  await settings().getByRole("navigation", { name: "设置导航" }).getByRole("button", { name: /在线 STT/ }).click();
});

afterAll(async () => {
  await browser?.close();
  await kerno?.stop();
  await fake?.stop();
});

const settings = () => page.getByRole("dialog", { name: "设置" });
const banner = () => settings().getByRole("region", { name: "在线 STT 状态" });
const navDot = () => settings().getByRole("navigation", { name: "设置导航" }).getByRole("button", { name: /在线 STT/ }).locator(".env-nav-status-dot");
const storedValues = () => page.evaluate(() => Object.keys(localStorage).map((k) => `${k}=${localStorage.getItem(k)}`));

describe("online STT settings", () => {
  test("first open shows OpenAI with its preset endpoint, not enabled", async () => {
    expect(await banner().getByRole("heading").textContent()).toBe("在线 STT · 未启用");
    expect(await settings().getByRole("radio", { name: "OpenAI" }).getAttribute("aria-checked")).toBe("true");
    expect(await settings().getByText(`${fake.origin}/v1/audio/transcriptions`).count()).toBe(1);
    expect(await navDot().getAttribute("data-tone")).toBe("idle");
  });

  test("a wrong key is stored, probed and refused by the fake", async () => {
    await settings().getByLabel("根凭证 / API 密钥").fill("sk-wrong");
    await banner().getByRole("button", { name: "探测连接" }).click();
    await page.getByText("密钥被拒绝 (401)。").first().waitFor();
    expect(fake.requests.at(-1)).toMatchObject({ method: "GET", path: "/v1/models", authorization: "Bearer sk-wrong" });
    // Nothing was saved, so the settings stay off; the key itself went to the key store.
    expect(await banner().getByRole("heading").textContent()).toBe("在线 STT · 未启用");
    expect(await invokeInPage<string | null>(page, "stt_read_api_key", { req: { apiKeyId: "default" } })).toBe("sk-wrong");
  });

  test("saving the right key probes the fake, marks the settings verified and keeps the key out of local storage", async () => {
    const timeout = settings().getByLabel("超时（秒，30–600）");
    await timeout.fill("5");
    await timeout.press("Enter");
    expect(await timeout.inputValue()).toBe("30");
    const key = settings().getByLabel("根凭证 / API 密钥");
    await key.fill(API_KEY);
    await settings().getByRole("button", { name: "保存在线配置" }).click();
    await page.getByText(/在线 STT 可达（约 \d+ ms）/).first().waitFor();
    await expect.poll(() => banner().getByRole("heading").textContent()).toBe("在线 STT · 服务就绪");
    await expect.poll(() => navDot().getAttribute("data-tone")).toBe("ok");
    expect(fake.requests.at(-1)).toMatchObject({ method: "GET", path: "/v1/models", authorization: `Bearer ${API_KEY}` });
    await expect.poll(() => key.inputValue()).toBe("•".repeat(24));
    expect(await settings().getByText("已保存（default）；留空即用。").count()).toBe(1);
    expect(await invokeInPage<boolean>(page, "stt_has_stored_api_key", { req: { apiKeyId: "default" } })).toBe(true);
    const values = await storedValues();
    expect(values).toContain("kerno.stt.online.enabled=true");
    expect(values).toContain("kerno.stt.online.timeoutMs=30000");
    expect(values.filter((v) => v.includes(API_KEY) || v.includes("sk-wrong"))).toEqual([]);
    await banner().getByRole("button", { name: "探测连接" }).waitFor();
    await page.screenshot({ path: join(ARTIFACTS_DIR, "online-stt-ready.png") });
  });

  test("after a reload the stored key is found again and the settings stay verified", async () => {
    await page.reload();
    await page.getByRole("heading", { name: "欢迎回来" }).waitFor();
    await page.getByRole("button", { name: /^设置 \(Ctrl\+,\)$/ }).click();
    await settings().getByRole("navigation", { name: "设置导航" }).getByRole("button", { name: /在线 STT/ }).click();
    await expect.poll(() => banner().getByRole("heading").textContent()).toBe("在线 STT · 服务就绪");
    expect(policyErrors).toEqual([]);
  });
});
