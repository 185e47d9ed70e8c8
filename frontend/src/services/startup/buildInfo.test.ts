import { afterEach, describe, expect, test, vi } from "vitest";
import { buildInfoFixture } from "../../test/fixtures";
import { loadBuildInfo } from "./buildInfo";

const INFO = buildInfoFixture();

// A served page whose bridge answers app_build_info with the given envelope and records every call.
function serveBridge(buildInfoEnvelope: unknown) {
  jsdom.reconfigure({ url: "http://127.0.0.1:43117/?token=t" });
  const calls: Array<{ cmd: string; args: Record<string, unknown> }> = [];
  vi.stubGlobal(
    "fetch",
    vi.fn(async (_url: string, init: RequestInit) => {
      const request = JSON.parse(String(init.body));
      calls.push(request);
      const envelope = request.cmd === "app_build_info" ? buildInfoEnvelope : { ok: true, value: null };
      return { status: 200, text: async () => JSON.stringify(envelope) };
    }),
  );
  return calls;
}

afterEach(() => {
  vi.unstubAllGlobals();
});

describe("loadBuildInfo", () => {
  test("answers the build information and logs the round trip after it", async () => {
    const calls = serveBridge({ ok: true, value: INFO });
    await expect(loadBuildInfo()).resolves.toEqual({ ok: true, info: INFO });
    expect(calls).toEqual([
      { cmd: "app_build_info", args: {} },
      { cmd: "ui_desktop_log", args: { level: "INFO", message: "parity ui: build_info version=1.0.0 platform=linux-x86_64" } },
    ]);
  });

  test.each([
    ["a string", "state not managed for field `state`", "state not managed for field `state`"],
    ["a command error", { code: "db", message: "数据库打不开" }, "数据库打不开"],
  ])("turns %s rejection into its text and logs a warning", async (_case, error, message) => {
    const calls = serveBridge({ ok: false, error });
    await expect(loadBuildInfo()).resolves.toEqual({ ok: false, message });
    expect(calls[1]).toEqual({
      cmd: "ui_desktop_log",
      args: { level: "WARN", message: `parity ui: build_info failed: ${message}` },
    });
  });

  test("outside the shell it reports the missing bridge and logs nothing", async () => {
    jsdom.reconfigure({ url: "http://localhost:5173/" });
    const fetchMock = vi.fn();
    vi.stubGlobal("fetch", fetchMock);
    const result = await loadBuildInfo();
    expect(result.ok).toBe(false);
    expect(fetchMock).not.toHaveBeenCalled();
  });
});
