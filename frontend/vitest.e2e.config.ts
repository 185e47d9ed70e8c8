import { defineConfig } from "vitest/config";

// Browser tests against a real `kerno --serve`; one server and one Chromium per file.
export default defineConfig({
  test: {
    environment: "node",
    include: ["tests/e2e/**/*.e2e.test.ts"],
    fileParallelism: false,
    testTimeout: 60_000,
    hookTimeout: 60_000,
  },
});
