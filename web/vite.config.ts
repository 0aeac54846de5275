/// <reference types="vitest/config" />
import { defineConfig } from "vite";
import react from "@vitejs/plugin-react";

// The built tree is embedded into the server; `--outDir` is given by the CMake build.
export default defineConfig({
  plugins: [react()],
  build: {
    target: "es2022",
    assetsInlineLimit: 0,
    chunkSizeWarningLimit: 1500,
  },
  server: {
    // `npm run dev` talks to a server started with `make run`.
    proxy: { "/api": process.env.NORRIN_API ?? "http://127.0.0.1:8080" },
  },
  test: {
    environment: "jsdom",
    include: ["src/**/*.test.{ts,tsx}"],
    setupFiles: ["src/test/setup.ts"],
    css: { modules: { classNameStrategy: "non-scoped" } },
    // Screens rendered in jsdom take seconds on a busy two-core machine; the limit only stops a
    // test that hangs, it measures nothing.
    testTimeout: 30_000,
  },
});
