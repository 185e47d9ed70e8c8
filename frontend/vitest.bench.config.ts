import { defineConfig } from "vitest/config";

// Browser benchmarks under bench/ against a real `kerno --serve`; run by scripts/run-bench.
export default defineConfig({
  test: {
    environment: "node",
    dir: "..",
    include: ["bench/**/*.bench.e2e.ts"],
    fileParallelism: false,
  },
});
