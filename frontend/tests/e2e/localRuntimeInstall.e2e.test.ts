// Installing the engine runtime from the 本机 ASR page, against a real `kerno --serve` that
// manages the real engine on 127.0.0.1:8741 and reads a runtime manifest from a local download
// host on 127.0.0.1. The manifest is signed with a throw-away Ed25519 key made with openssl (its
// public half replaces the release key through KERNO_TEST_LOCAL_RUNTIME_PUBKEY); the archive
// holds this build's engine and is sent in slow pieces, so the panel's progress bar can be read.
import { execFile } from "node:child_process";
import { createHash } from "node:crypto";
import { mkdir, mkdtemp, readFile, rm, stat, writeFile } from "node:fs/promises";
import { createServer, type Server } from "node:http";
import type { AddressInfo } from "node:net";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { promisify } from "node:util";
import type { Locator, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, test } from "vitest";
import type { LocalRuntimeDiagnose } from "../../src/ipc/localRuntimeApi";
import { ARTIFACTS_DIR, FRONTEND_DIR, launchChromium, startKernoServe, type KernoServe } from "./harness";
import { invokeInPage, openSettingsFold, openWorkspacePage } from "./workspacePage";

const run = promisify(execFile);
const ENGINE_WAIT = { timeout: 90_000, interval: 500 };
const INSTALL_WAIT = { timeout: 180_000, interval: 500 };
const BUILD_DIR = dirname(process.env.KERNO_BINARY ?? resolve(FRONTEND_DIR, "../build/kerno"));
const BUILT_ENGINE = join(BUILD_DIR, "resources", "bundled-asr", "kerno-asr-sidecar", "kerno-asr-sidecar");
const EXE_RELPATH = "kerno-asr-sidecar/kerno-asr-sidecar";
const PLATFORM = `linux-${process.arch === "x64" ? "x86_64" : process.arch === "arm64" ? "aarch64" : process.arch}`;
// The archive goes out in pieces of this size, one every PIECE_GAP_MS.
const PIECE_BYTES = 256 * 1024;
const PIECE_GAP_MS = 80;

let work: string;
let host: Server;
let kerno: KernoServe;
let browser: Awaited<ReturnType<typeof launchChromium>>;
let page: Page;
const policyErrors: string[] = [];

// The runtime archive in the installed layout: the engine with its support files under "_internal",
// and 14 MiB of model stand-in (varied bytes, stored) so the download lasts long enough to be
// watched whatever size the engine is built to.
const ZIP_SCRIPT = `
import random, sys, zipfile
out, engine, exe = sys.argv[1:4]
entries = [(exe, open(engine, "rb").read(), 0o755),
           ("kerno-asr-sidecar/_internal/ffmpeg", b"ffmpeg stand-in", 0o755),
           ("kerno-asr-sidecar/_internal/ffprobe", b"ffprobe stand-in", 0o755),
           ("kerno-asr-sidecar/_internal/funasr/version.txt", b"1.0\\n", 0o644),
           ("kerno-asr-sidecar/_internal/funasr/model.bin", random.Random(7).randbytes(14 * 1024 * 1024), 0o644)]
with zipfile.ZipFile(out, "w", zipfile.ZIP_STORED) as z:
    for name, data, mode in entries:
        info = zipfile.ZipInfo(name)
        info.external_attr = (0o100000 | mode) << 16
        z.writestr(info, data)
`;

// Compact JSON with the members of every object in ascending key order: the signed bytes.
function canonicalJson(value: unknown): string {
  if (Array.isArray(value)) return `[${value.map(canonicalJson).join(",")}]`;
  if (value !== null && typeof value === "object") {
    const entries = Object.entries(value).sort(([a], [b]) => (Buffer.from(a) < Buffer.from(b) ? -1 : 1));
    return `{${entries.map(([k, v]) => `${JSON.stringify(k)}:${canonicalJson(v)}`).join(",")}}`;
  }
  return JSON.stringify(value);
}

// A throw-away key: its raw public half as hex and a manifest signed with it.
async function signedManifest(dir: string, payload: Record<string, unknown>): Promise<{ manifest: string; publicKeyHex: string }> {
  const key = join(dir, "key.pem");
  await run("/usr/bin/openssl", ["genpkey", "-algorithm", "ed25519", "-out", key]);
  const der = join(dir, "public.der");
  await run("/usr/bin/openssl", ["pkey", "-in", key, "-pubout", "-outform", "DER", "-out", der]);
  const publicKeyHex = (await readFile(der)).subarray(-32).toString("hex");
  const message = join(dir, "payload.bin");
  const signature = join(dir, "signature.bin");
  await writeFile(message, canonicalJson(payload));
  await run("/usr/bin/openssl", ["pkeyutl", "-sign", "-rawin", "-inkey", key, "-in", message, "-out", signature]);
  const block = { key_id: "kerno-runtime-release-v1", algorithm: "ed25519", signature: (await readFile(signature)).toString("base64") };
  return { manifest: JSON.stringify({ ...payload, signature: block }, null, 2), publicKeyHex };
}

// Serves the manifest at "/manifest.json" and the archive at "/rt.zip", the archive slowly.
async function startDownloadHost(manifest: () => string, archive: Buffer): Promise<Server> {
  const server = createServer((request, response) => {
    if (request.url === "/manifest.json") {
      response.writeHead(200, { "content-type": "application/json" }).end(manifest());
      return;
    }
    if (request.url !== "/rt.zip") {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, { "content-type": "application/zip", "content-length": archive.length });
    let offset = 0;
    const next = () => {
      if (response.destroyed) return;
      const piece = archive.subarray(offset, offset + PIECE_BYTES);
      offset += piece.length;
      if (offset >= archive.length) response.end(piece);
      else response.write(piece, () => setTimeout(next, PIECE_GAP_MS));
    };
    next();
  });
  server.listen(0, "127.0.0.1");
  await new Promise((resolveListen) => server.once("listening", resolveListen));
  return server;
}

beforeAll(async () => {
  await mkdir(ARTIFACTS_DIR, { recursive: true });
  work = await mkdtemp(join(tmpdir(), "kerno-e2e-runtime-"));
  const archivePath = join(work, "rt.zip");
  await run("/usr/bin/python3", ["-c", ZIP_SCRIPT, archivePath, BUILT_ENGINE, EXE_RELPATH]);
  const archive = await readFile(archivePath);
  let manifestText = "";
  host = await startDownloadHost(() => manifestText, archive);
  const base = `http://127.0.0.1:${(host.address() as AddressInfo).port}`;
  const component = {
    id: "asr-sidecar",
    version: "1.0.0",
    platform: PLATFORM,
    artifact: { url: `${base}/rt.zip`, sha256: createHash("sha256").update(archive).digest("hex"), size_bytes: (await stat(archivePath)).size },
    exe_relpath: EXE_RELPATH,
  };
  const signed = await signedManifest(work, { manifest_version: 1, components: [component] });
  manifestText = signed.manifest;
  kerno = await startKernoServe({
    manageEngine: true,
    env: {
      KERNO_ASR_IDLE_STOP_SEC: "0",
      KERNO_LOCAL_RUNTIME_MANIFEST_URL: `${base}/manifest.json`,
      KERNO_LOCAL_RUNTIME_ALLOW_INSECURE_MANIFEST: "1",
      KERNO_TEST_LOCAL_RUNTIME_PUBKEY: signed.publicKeyHex,
    },
  });
  browser = await launchChromium();
  page = await openWorkspacePage(browser.context, kerno.url, policyErrors);
}, 150_000);

afterAll(async () => {
  await browser?.close();
  await kerno?.stop();
  await new Promise((resolveClose) => (host ? host.close(resolveClose) : resolveClose(undefined)));
  if (work) await rm(work, { recursive: true, force: true });
});

const chip = () => page.getByRole("button", { name: "本机 ASR 是否可转写（当前所选模型） · 打开本机 ASR 配置" });
const settings = () => page.getByRole("dialog", { name: "设置" });

// Opens the panel's fold if it is closed.
async function openPanel(panel: Locator): Promise<void> {
  if ((await panel.getAttribute("open")) === null) await panel.locator("summary").click();
}

describe("the engine runtime installed from the settings window", () => {
  test("下载 / 修复 downloads with a labelled progress bar and ends installed", async () => {
    await expect.poll(() => chip().textContent(), ENGINE_WAIT).toBe("ASR 就绪");
    await page.getByRole("region", { name: "上手清单" }).getByRole("link", { name: "打开环境 → 本机 ASR" }).click();
    await openSettingsFold(page, "安装向导");
    // While the runtime installs the engine counts as not ready, so the wizard (and the panel in
    // it) moves from the folded utilities to the page's main section and back afterwards.
    const panel = settings().getByRole("group", { name: "侧车组件" });
    // The shipped engine serves transcription, so the panel starts closed with that status.
    await expect.poll(() => panel.locator("summary").textContent(), ENGINE_WAIT).toBe("侧车组件使用当前侧车");
    expect(await panel.getAttribute("open")).toBeNull();
    await openPanel(panel);
    expect(await panel.textContent()).toContain("转写由安装包内置侧车或本机 8741 服务提供；应用数据组件未安装。");
    expect(await panel.textContent()).toContain("可将侧车安装到应用数据目录，便于 OTA 升级与损坏后自助修复。");

    await panel.getByRole("button", { name: "下载 / 修复" }).click();
    const bar = panel.getByRole("progressbar", { name: "侧车组件下载进度" });
    await bar.waitFor({ timeout: 30_000 });
    await expect.poll(() => panel.locator(".asr-runtime-progress-label").textContent(), { timeout: 30_000, interval: 100 }).toMatch(/^\d+ MB \/ \d+ MB · \d+%$/);
    expect(await panel.getByRole("button", { name: "下载 / 修复" }).isDisabled()).toBe(true);
    expect(await panel.getByRole("button", { name: "取消下载" }).isEnabled()).toBe(true);
    expect(await panel.locator("summary").textContent()).toBe("侧车组件安装中");
    expect(await settings().locator("#env-asr-setup").getByRole("group", { name: "侧车组件" }).count()).toBe(1);
    const label = (await panel.locator(".asr-runtime-progress-label").textContent()) ?? "";
    const percent = Number(/· (\d+)%$/.exec(label)?.[1] ?? "NaN");
    expect(Number(await bar.getAttribute("aria-valuenow"))).toBeGreaterThanOrEqual(percent);
    expect(await bar.getAttribute("aria-valuemax")).toBe("100");
    await page.screenshot({ path: join(ARTIFACTS_DIR, "local-runtime-downloading.png") });
    // The percentage moves on while the archive arrives.
    await expect.poll(async () => Number(await bar.getAttribute("aria-valuenow")), { timeout: 30_000, interval: 100 }).toBeGreaterThan(percent);

    await expect.poll(() => panel.locator("summary").textContent(), INSTALL_WAIT).toBe("侧车组件1.0.0");
    await settings().getByRole("status").filter({ hasText: "本机语音识别组件已安装完成。" }).waitFor({ timeout: 30_000 });
    expect(await bar.count()).toBe(0);
    await openPanel(panel);
    expect(await panel.locator(".asr-runtime-status-line").textContent()).toBe("已安装 1.0.0");
    expect(await panel.locator("button").allTextContents()).toEqual(["下载 / 修复", "刷新状态", "重新验证", "清除组件", "打开数据目录", "导出诊断包"]);
    await page.screenshot({ path: join(ARTIFACTS_DIR, "local-runtime-installed.png") });

    const record = await invokeInPage<LocalRuntimeDiagnose>(page, "local_runtime_diagnose");
    expect(record.install.phase).toBe("installed");
    expect(record.installed).toMatchObject({ status: "installed", version: "1.0.0" });
    expect(policyErrors).toEqual([]);
  }, 300_000);
});
