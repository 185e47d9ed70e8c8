import { afterEach, describe, expect, it, vi } from "vitest";
import { idleRequest, type RunWhenIdle } from "./useProjectBusyState";

const runNow: RunWhenIdle = (_kind, action) => Promise.resolve().then(action).then(() => true);

describe("a request whose caller waits for nothing", () => {
  afterEach(() => vi.restoreAllMocks());

  it("logs a failing action instead of leaving its rejection unhandled", async () => {
    const logged = vi.spyOn(console, "error").mockImplementation(() => {});
    const unhandled = vi.fn();
    process.on("unhandledRejection", unhandled);
    try {
      idleRequest(() => runNow, "delete-file", () => {
        throw new Error("dialog state gone");
      })();
      await new Promise((done) => setTimeout(done, 0));
      await new Promise((done) => setImmediate(done));
      expect(logged).toHaveBeenCalledWith("[busy] delete-file failed", expect.objectContaining({ message: "dialog state gone" }));
      expect(unhandled).not.toHaveBeenCalled();
    } finally {
      process.off("unhandledRejection", unhandled);
    }
  });
});
