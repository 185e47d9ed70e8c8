import { mkdir, readFile } from "node:fs/promises";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, test } from "vitest";
import type { KernoIpcGlobal } from "../../src/ipc/core";
import { ARTIFACTS_DIR, launchChromium, startKernoServe, type KernoServe } from "./harness";

const PLACEHOLDER = "__KERNO_STYLE_NONCE__";

let kerno: KernoServe;
let browser: Awaited<ReturnType<typeof launchChromium>>;
let page: Page;
const consoleErrors: string[] = [];

beforeAll(async () => {
  kerno = await startKernoServe();
  browser = await launchChromium();
  page = await browser.context.newPage();
  page.on("console", (message) => {
    if (message.type() === "error") consoleErrors.push(message.text());
  });
  await page.goto(kerno.url);
});

afterAll(async () => {
  await browser?.close();
  await kerno?.stop();
});

const welcome = (on: Page) => on.getByRole("heading", { name: "欢迎回来" });

describe("the bridge refuses requests without the per-launch token", () => {
  const ipcBody = JSON.stringify({ cmd: "app_version", args: {} });
  test.each([
    ["GET / without token", "/", {}],
    ["GET / with a wrong token", "/?token=wrong", {}],
    ["POST /ipc without cookie or header", "/ipc", { method: "POST", headers: { "content-type": "application/json" }, body: ipcBody }],
    [
      "POST /ipc with a wrong header",
      "/ipc",
      { method: "POST", headers: { "content-type": "application/json", "x-kerno-token": "wrong" }, body: ipcBody },
    ],
    ["GET /events without token", "/events", {}],
  ])("%s", async (_case, path, init: RequestInit) => {
    const response = await fetch(kerno.origin + path, init);
    await response.body?.cancel();
    expect(response.status).toBe(403);
  });
});

describe("the served page", () => {
  test("shows the workspace", async () => {
    await welcome(page).waitFor();
    await mkdir(ARTIFACTS_DIR, { recursive: true });
    await page.screenshot({ path: join(ARTIFACTS_DIR, "serve-workspace.png"), fullPage: true });
    expect(consoleErrors.filter((text) => /Content Security Policy/i.test(text))).toEqual([]);
  });

  test("writes its round trip to the desktop log", async () => {
    const log = () => readFile(join(kerno.dataRoot, "logs", "desktop.log"), "utf8").catch(() => "");
    await expect.poll(log).toMatch(/INFO ui parity ui: build_info version=1\.0\.0 platform=linux-/);
  });

  test.each([
    ["app_version", { resolved: "1.0.0" }],
    ["no_such_command", { rejected: "Command no_such_command not found" }],
  ])("answers invoke(%s) through the page's bridge", async (cmd, outcome) => {
    const settled = await page.evaluate(
      (name) =>
        (window as unknown as { __KERNO_IPC__: KernoIpcGlobal }).__KERNO_IPC__
          .invoke<unknown>(name)
          .then((resolved) => ({ resolved }), (rejected: unknown) => ({ rejected })),
      cmd,
    );
    expect(settled).toEqual(outcome);
  });

  test("delivers an emitted event to a listener in the page", async () => {
    const payload = { n: 7, text: "你好，Kerno" };
    const received = await page.evaluate(
      (sent) =>
        new Promise<unknown>((resolve, reject) => {
          // Runs in the page: the bridge's global, not a closure of this file.
          const ipc = (window as unknown as { __KERNO_IPC__: KernoIpcGlobal }).__KERNO_IPC__;
          ipc
            .listen<unknown>("kerno:e2e-ping", (event) => resolve(event.payload))
            .then(() => ipc.emit("kerno:e2e-ping", sent))
            .catch(reject);
        }),
      payload,
    );
    expect(received).toEqual(payload);
  });

  test("keeps working after a reload without the token in the URL", async () => {
    const second = await browser.context.newPage();
    await second.goto(`${kerno.origin}/`);
    await welcome(second).waitFor();
    await second.close();
  });
});

describe("the served index.html", () => {
  const nonceOf = (html: string) => /<style id="kerno-shell-style-csp-nonce" nonce="([^"]*)"><\/style>/.exec(html)?.[1];

  test("carries a content-security policy and a fresh style nonce on every load", async () => {
    const loads = await Promise.all(
      [0, 1].map(async () => {
        const response = await fetch(kerno.url);
        const html = await response.text();
        return { status: response.status, policy: response.headers.get("content-security-policy"), nonce: nonceOf(html) };
      }),
    );
    for (const load of loads) {
      expect(load.status).toBe(200);
      expect(load.nonce).toMatch(/^[A-Za-z0-9+/=_-]{16,}$/);
      expect(load.nonce).not.toBe(PLACEHOLDER);
      expect(load.policy).toContain(`'nonce-${load.nonce}'`);
    }
    expect(loads[0].nonce).not.toBe(loads[1].nonce);
  });
});
