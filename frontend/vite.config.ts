import react from "@vitejs/plugin-react";
import { defineConfig } from "vitest/config";
import { cspGuard } from "./scripts/cspGuard.ts";

// Relative base: the same dist loads from kerno://localhost/ and from http://127.0.0.1:PORT/.
export default defineConfig({
  base: "./",
  plugins: [react(), cspGuard()],
  build: {
    outDir: "dist",
    emptyOutDir: true,
    sourcemap: true,
    cssCodeSplit: false,
    // Images stay files: the policy allows no data: URLs.
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    rolldownOptions: {
      output: {
        // The entry holds what the welcome page needs; the workspace's parts are imported on demand.
        entryFileNames: "assets/index-[hash].js",
        chunkFileNames: "assets/[name]-[hash].js",
        assetFileNames: "assets/[name]-[hash][extname]",
      },
    },
  },
  test: {
    environment: "jsdom",
    include: ["src/**/*.test.{ts,tsx}", "scripts/**/*.test.ts"],
    setupFiles: ["src/test/setup.ts"],
    // Generous limits: a loaded machine must not turn a slow render into a failure.
    testTimeout: 30_000,
    hookTimeout: 30_000,
  },
});
