import { defineConfig } from "@playwright/test";
import { chromiumPath } from "./e2e/chromium";

// End-to-end runs against the real server binary (NORRIN_SERVER_BIN), each test on its own
// server and temporary database, in the system's Chromium (never a downloaded browser).
export default defineConfig({
  testDir: "e2e",
  testMatch: process.env.NORRIN_SHOTS ? "shots.ts" : "*.spec.ts",
  fullyParallel: true,
  workers: process.env.CI ? 4 : 3,
  retries: 0,
  timeout: 30_000,
  expect: { timeout: 5_000 },
  reporter: [["list"]],
  use: {
    browserName: "chromium",
    headless: true,
    launchOptions: {
      executablePath: chromiumPath(),
      args: ["--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking", "--disable-component-update", "--disable-sync"],
    },
    locale: "zh-CN",
    viewport: { width: 1440, height: 900 },
    trace: "off",
  },
});
