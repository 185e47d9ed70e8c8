import { once } from "node:events";
import { mkdir, readFile } from "node:fs/promises";
import { createServer } from "node:http";
import type { AddressInfo } from "node:net";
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
  const withToken = () => ({ "x-kerno-token": kerno.token });
  test.each([
    ["GET / with a wrong token", "/?token=wrong", () => ({})],
    ["POST /ipc without a header", "/ipc", () => ({ method: "POST", headers: { "content-type": "application/json" }, body: ipcBody })],
    [
      "POST /ipc with the token as a cookie",
      "/ipc",
      () => ({ method: "POST", headers: { "content-type": "application/json", cookie: `kerno_token=${kerno.token}` }, body: ipcBody }),
    ],
    [
      "POST /ipc with a wrong header",
      "/ipc",
      () => ({ method: "POST", headers: { "content-type": "application/json", "x-kerno-token": "wrong" }, body: ipcBody }),
    ],
    [
      "POST /ipc as text/plain",
      "/ipc",
      () => ({ method: "POST", headers: { "content-type": "text/plain", ...withToken() }, body: ipcBody }),
    ],
    ["GET /events without token", "/events", () => ({})],
    ["GET /asset/ without token", `/asset/${encodeURIComponent("/etc/hostname")}`, () => ({})],
  ])("%s", async (_case, path, init: () => RequestInit) => {
    const response = await fetch(kerno.origin + path, init());
    await response.body?.cancel();
    expect(response.status).toBe(403);
    expect(response.headers.get("set-cookie")).toBeNull();
  });

  test("a page on another port of 127.0.0.1 can neither call the bridge nor frame the app", async () => {
    // A foreign local web server, as any program of the user could run.
    const foreignServer = createServer((_request, response) => {
      response.setHeader("content-type", "text/html; charset=utf-8");
      response.end("<!doctype html><title>foreign</title>");
    });
    foreignServer.listen(0, "127.0.0.1");
    await once(foreignServer, "listening");
    const { port } = foreignServer.address() as AddressInfo;
    const foreign = await browser.context.newPage();
    try {
      await foreign.goto(`http://127.0.0.1:${port}/`);
      const outcome = await foreign.evaluate(
        async ({ origin, token }) => {
          // A no-cors text/plain post goes out without a preflight; the bridge must not act on it.
          await fetch(`${origin}/ipc`, {
            method: "POST",
            mode: "no-cors",
            headers: { "content-type": "text/plain" },
            body: JSON.stringify({ cmd: "create_empty_project", args: { name: "跨站项目" } }),
          }).catch(() => undefined);
          const call = await fetch(`${origin}/ipc`, {
            method: "POST",
            headers: { "content-type": "application/json", "x-kerno-token": token },
            body: JSON.stringify({ cmd: "create_empty_project", args: { name: "跨站项目" } }),
          }).then((r) => r.status, () => "blocked");
          const frame = document.createElement("iframe");
          const loaded = new Promise((resolve) => frame.addEventListener("load", resolve));
          frame.src = `${origin}/?token=${token}`;
          document.body.append(frame);
          await loaded;
          return { call };
        },
        { origin: kerno.origin, token: kerno.token },
      );
      expect(outcome.call).toBe("blocked");
      const framed = foreign.frames().find((frame) => frame !== foreign.mainFrame());
      expect(framed).toBeDefined();
      expect(await framed!.getByRole("heading", { name: "欢迎回来" }).count()).toBe(0);
    } finally {
      await foreign.close();
      foreignServer.close();
    }
    const projects = await page.evaluate(() =>
      (window as unknown as { __KERNO_IPC__: KernoIpcGlobal }).__KERNO_IPC__.invoke<{ name: string }[]>("project_list"),
    );
    expect(projects.map((p) => p.name)).not.toContain("跨站项目");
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

  test("takes the token out of its address and keeps working after a reload", async () => {
    const second = await browser.context.newPage();
    const pageResponses: string[] = [];
    second.on("response", (response) => {
      if (response.headers()["set-cookie"] !== undefined) pageResponses.push(response.url());
    });
    await second.goto(kerno.url);
    await welcome(second).waitFor();
    expect(second.url()).toBe(`${kerno.origin}/`);
    await second.reload();
    await welcome(second).waitFor();
    expect(second.url()).toBe(`${kerno.origin}/`);
    const version = await second.evaluate(() =>
      (window as unknown as { __KERNO_IPC__: KernoIpcGlobal }).__KERNO_IPC__.invoke<string>("app_version"),
    );
    expect(version).toBe("1.0.0");
    expect(await browser.context.cookies()).toEqual([]);
    expect(pageResponses).toEqual([]);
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
