import { defineConfig } from "vitest/config";

// Browser tests against a real `kerno --serve`; one server and one Chromium per file.
export default defineConfig({
  test: {
    environment: "node",
    include: ["tests/e2e/**/*.e2e.test.ts"],
    fileParallelism: false,
    // Room for two of Playwright's 30 s waits in one test on a loaded machine.
    testTimeout: 120_000,
    hookTimeout: 120_000,
    // A poll waits as long as Playwright's own waits (its default is one second).
    expect: { poll: { timeout: 30_000 } },
  },
});
