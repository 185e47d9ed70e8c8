import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { invoke } from "../../ipc/core";
import { buildInfoFixture } from "../../test/fixtures";
import { answerCommands, BROWSER_URL, SERVE_URL } from "../../test/invokeRoutes";
import { formatAppBuildInfoForClipboard, formatPlatformLabel } from "./buildInfoFormat";
import { cspNonceProbe, frontendBundleSrc, logReleaseFrontendProbe, logRuntimeParityBootstrap } from "./runtimeParity";
import { bootstrapShellCapabilities, readShellManagesBundledSidecarSync, resetShellCapabilitiesForTests } from "./shellCapabilities";

vi.mock("../../ipc/core", async (importOriginal) => ({ ...(await importOriginal<typeof import("../../ipc/core")>()), invoke: vi.fn() }));
const invokeMock = vi.mocked(invoke);

const logged = () =>
  invokeMock.mock.calls.filter(([cmd]) => cmd === "ui_desktop_log").map(([, args]) => `${String(args?.level)} ${String(args?.message)}`);

beforeEach(() => {
  jsdom.reconfigure({ url: SERVE_URL });
  resetShellCapabilitiesForTests();
});
afterEach(() => {
  invokeMock.mockReset();
  document.head.innerHTML = "";
  document.body.innerHTML = "";
});

describe("the probe lines", () => {
  test.each([
    [
      "a shipped build with its engine stamp",
      buildInfoFixture({ bundledSidecarBuild: "engine 1.0" }),
      [
        "INFO parity startup: profile=release platform=linux-x86_64",
        "INFO parity ui: build_info version=1.0.0 platform=linux-x86_64",
        "INFO parity bundle: asr_shell_managed=true bundled_sidecar_build=present",
        "INFO parity project: app_data_root=present db_path=present",
        "INFO parity asr: shell_managed=true",
      ],
    ],
    [
      "a managed engine without stamp and a blank data root",
      buildInfoFixture({ appDataRoot: "  " }),
      [
        "INFO parity startup: profile=release platform=linux-x86_64",
        "INFO parity ui: build_info version=1.0.0 platform=linux-x86_64",
        "WARN parity bundle: asr_shell_managed=true bundled_sidecar_build=missing",
        "WARN parity project: app_data_root=missing db_path=present",
        "INFO parity asr: shell_managed=true",
      ],
    ],
  ])("%s", async (_case, info, lines) => {
    answerCommands(invokeMock, { app_build_info: info, ui_desktop_log: null });
    await logRuntimeParityBootstrap();
    expect(logged()).toEqual(lines);
  });

  test("a failed build-info call logs its first 120 characters; a failing log is ignored", async () => {
    answerCommands(invokeMock, {
      app_build_info: () => Promise.reject("x".repeat(200)),
      ui_desktop_log: () => Promise.reject("Command ui_desktop_log not found"),
    });
    await expect(logRuntimeParityBootstrap()).resolves.toBeUndefined();
    expect(logged()).toEqual([`WARN parity startup: bootstrap_failed=${"x".repeat(120)}`]);
  });

  test.each([
    ['<style id="kerno-shell-style-csp-nonce" nonce="r4nd0mN0nce"></style>', "style_nonce=present probe=runtime"],
    ['<style id="kerno-shell-style-csp-nonce" nonce="__KERNO_STYLE_NONCE__"></style>', "style_nonce=missing probe=placeholder"],
    ["", "style_nonce=missing probe=no-probe"],
  ])("the csp line for %s", (head, line) => {
    document.head.innerHTML = head;
    answerCommands(invokeMock, { ui_desktop_log: null });
    logReleaseFrontendProbe();
    expect(logged()[0]).toBe(`INFO parity csp: ${line}`);
    expect(logged()[1]).toBe("INFO parity startup: bundle=(dev-inline)");
    expect(cspNonceProbe()).toBe(line.split("probe=")[1]);
  });

  test("the bundle is the module script under assets/", () => {
    document.body.innerHTML = '<script type="module" src="./assets/vendor-1.js"></script><script type="module" src="./assets/index-Ab12.js"></script>';
    expect(frontendBundleSrc()).toBe("./assets/index-Ab12.js");
  });

  test("outside the shell nothing is logged", async () => {
    jsdom.reconfigure({ url: BROWSER_URL });
    answerCommands(invokeMock, { app_build_info: buildInfoFixture() });
    logReleaseFrontendProbe();
    expect(logged()).toEqual([]);
  });
});

describe("shell capabilities", () => {
  test.each([
    ["true", () => true, true],
    ["false", () => false, false],
    ["a failure", () => Promise.reject("Command asr_app_manages_bundled_sidecar not found"), false],
  ])("an answer of %s counts as %s, asked once for concurrent callers", async (_case, answer, managed) => {
    answerCommands(invokeMock, { asr_app_manages_bundled_sidecar: answer });
    const [a, b] = await Promise.all([bootstrapShellCapabilities(), bootstrapShellCapabilities()]);
    expect([a, b]).toEqual([managed, managed]);
    expect(invokeMock).toHaveBeenCalledOnce();
    expect(readShellManagesBundledSidecarSync()).toBe(managed);
    jsdom.reconfigure({ url: BROWSER_URL });
    expect(readShellManagesBundledSidecarSync()).toBe(false);
  });
});

describe("build information texts", () => {
  test.each([
    ["macos", "aarch64", "macOS（Apple 芯片）"],
    ["linux", "x86_64", "Linux（64 位 x86）"],
    ["windows", "x86", "Windows（32 位 x86）"],
    ["freebsd", "riscv64", "freebsd（riscv64）"],
  ])("%s %s is %s", (os, arch, label) => {
    expect(formatPlatformLabel(os, arch)).toBe(label);
  });

  test("the clipboard text has eight lines, each ended by a line feed", () => {
    expect(formatAppBuildInfoForClipboard(buildInfoFixture({ bundledSidecarBuild: null, dbPath: null, asrShellManaged: false }))).toBe(
      [
        "kerno-desktop 1.0.0",
        "platform: linux x86_64",
        "identifier: studio.halvenmoor.kerno",
        "shell_profile: release",
        "asr_shell_managed: false",
        "bundled_sidecar_build: (none)",
        "app_data_root: /home/k/.local/share/studio.halvenmoor.kerno",
        "db_path: (unknown)",
        "",
      ].join("\n"),
    );
  });
});
