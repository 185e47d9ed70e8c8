import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { invoke } from "../../ipc/core";
import { answerCommands, BROWSER_URL, SERVE_URL } from "../../test/invokeRoutes";
import {
  appUpdateUnsupportedMessage,
  checkForAppUpdate,
  compareSemver,
  downloadAndInstallAppUpdate,
  isAppUpdateSupportedForVersion,
  mapAppUpdateError,
  shouldRunBackgroundAppUpdateCheck,
} from "./appUpdate";

vi.mock("../../ipc/core", async (importOriginal) => ({ ...(await importOriginal<typeof import("../../ipc/core")>()), invoke: vi.fn() }));
const invokeMock = vi.mocked(invoke);

beforeEach(() => jsdom.reconfigure({ url: SERVE_URL }));
afterEach(() => invokeMock.mockReset());

describe("compareSemver", () => {
  test.each([
    ["v0.1.2-beta.3+build.7", "0.1.2", 0],
    [" V0.1.2 ", "0.1.2", 0],
    ["0.1.1", "0.1.2", -1],
    ["1.0", "1.0.0", 0],
    ["1", "0.9.9", 1],
    ["0.10.0", "0.9.0", 1],
    ["1.2.3.4", "1.2.3", 0],
    ["x.2", "0.2.0", 0],
    ["2rc.1", "2.1", 0],
    ["", "0.0.0", 0],
  ])("%s against %s gives %i", (a, b, expected) => {
    expect(compareSemver(a, b)).toBe(expected);
    expect(compareSemver(b, a)).toBe(-expected || 0);
  });

  test.each([
    ["0.1.2", true],
    ["v0.1.2-rc.1", true],
    ["0.1.1", false],
    ["1.0.0", true],
  ])("%s may update in place: %s", (version, supported) => {
    expect(isAppUpdateSupportedForVersion(version)).toBe(supported);
  });
});

describe("mapAppUpdateError", () => {
  const SIGNATURE = "更新包验签失败，已拒绝安装。请从官网或 GitHub Release 手动下载安装。";
  const CONNECTION = "无法连接更新服务器（updates.halvenmoor.studio），请检查网络后重试。";
  const MANIFEST = "未找到更新清单，请稍后再试或从 GitHub Release 手动下载。";
  test.each([
    ["signature wins over network", new Error("Network error: bad signature"), SIGNATURE],
    ["a signing failure", "minisign: could not verify", SIGNATURE],
    ["timeout", "request TIMEOUT after 30s", CONNECTION],
    ["fetch", { message: "failed to fetch manifest" }, CONNECTION],
    ["connection beats 404", "connection refused (404)", CONNECTION],
    ["404", "HTTP 404", MANIFEST],
    ["not found", "release Not Found", MANIFEST],
    ["anything else, trimmed", "  disk full  ", "disk full"],
    ["empty", "", "检查更新失败，请稍后再试。"],
    ["nothing at all", undefined, "检查更新失败，请稍后再试。"],
  ])("%s", (_case, error, text) => {
    expect(mapAppUpdateError(error)).toBe(text);
  });
});

describe("checkForAppUpdate", () => {
  test("outside the shell or below the baseline nothing is asked", async () => {
    await expect(checkForAppUpdate("0.1.1")).resolves.toEqual({ kind: "unsupported" });
    jsdom.reconfigure({ url: BROWSER_URL });
    await expect(checkForAppUpdate("1.0.0")).resolves.toEqual({ kind: "unsupported" });
    expect(invokeMock).not.toHaveBeenCalled();
  });

  test.each([
    ["no update", () => null, { kind: "upToDate" }],
    ["an updater that cannot install here", () => Promise.reject("unsupported"), { kind: "unsupported" }],
    ["a network failure", () => Promise.reject("network unreachable"), { kind: "error", message: "无法连接更新服务器（updates.halvenmoor.studio），请检查网络后重试。" }],
  ])("%s", async (_case, answer, expected) => {
    answerCommands(invokeMock, { "plugin:updater|check": answer });
    await expect(checkForAppUpdate("1.0.0")).resolves.toEqual(expected);
    expect(invokeMock).toHaveBeenCalledWith("plugin:updater|check", { timeout: 30_000 });
  });

  test("an update carries its version and the first 500 characters of its notes", async () => {
    answerCommands(invokeMock, { "plugin:updater|check": { rid: 4, version: "1.1.0", body: "新".repeat(600) } });
    const result = await checkForAppUpdate("1.0.0");
    expect(result).toMatchObject({ kind: "available", version: "1.1.0", notes: "新".repeat(500) });
    answerCommands(invokeMock, { "plugin:updater|check": { rid: 5, version: "1.1.0", body: null } });
    expect(await checkForAppUpdate("1.0.0")).not.toHaveProperty("notes");
  });

  test("installing downloads, then restarts", async () => {
    answerCommands(invokeMock, { "plugin:updater|download_and_install": null, "plugin:process|restart": null });
    await downloadAndInstallAppUpdate({ rid: 4, version: "1.1.0", body: null });
    expect(invokeMock.mock.calls).toEqual([["plugin:updater|download_and_install", { rid: 4 }], ["plugin:process|restart"]]);
  });
});

test("texts and the background rule", () => {
  expect(appUpdateUnsupportedMessage()).toBe(
    "当前版本不支持应用内更新。请从 GitHub Release 手动安装 0.1.2 或更高版本后再使用「检查更新」。",
  );
  expect(appUpdateUnsupportedMessage("0.1.1")).toBe(appUpdateUnsupportedMessage());
  // Never an older version than the running one.
  for (const running of ["0.1.2", "1.0.0"]) {
    expect(appUpdateUnsupportedMessage(running)).toBe("此平台暂不支持应用内更新。请从 GitHub Release 手动下载安装新版本。");
  }
  expect([shouldRunBackgroundAppUpdateCheck(false, false), shouldRunBackgroundAppUpdateCheck(true, false), shouldRunBackgroundAppUpdateCheck(false, true)]).toEqual([
    true,
    false,
    false,
  ]);
});
