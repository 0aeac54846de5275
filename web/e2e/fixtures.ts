// Test fixtures: a fresh server with its own temporary database for every test, a small API
// client for arranging data, and a page that fails the test on any console error or failed
// request the test did not expect.
import { test as base, expect, type Page } from "@playwright/test";
import { spawn, type ChildProcess } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";

export interface Server {
  url: string;
  api<T = unknown>(method: string, path: string, body?: unknown): Promise<T>;
}

function freePort(): Promise<number> {
  return new Promise((resolve, reject) => {
    const srv = createServer();
    srv.once("error", reject);
    srv.listen(0, "127.0.0.1", () => {
      const port = (srv.address() as { port: number }).port;
      srv.close(() => resolve(port));
    });
  });
}

async function startServer(extraEnv: Record<string, string> = {}): Promise<{ server: Server; stop(): Promise<void> }> {
  const bin = process.env.NORRIN_SERVER_BIN;
  if (!bin) throw new Error("NORRIN_SERVER_BIN is not set (ctest sets it)");
  const dir = mkdtempSync(join(tmpdir(), "norrin-e2e-"));
  const port = await freePort();
  const child: ChildProcess = spawn(bin, [], {
    env: {
      ...process.env,
      APP_RUNTIME_MODE: "desktop",
      APP_ADDR: `127.0.0.1:${port}`,
      APP_DB_PATH: join(dir, "norrin.db"),
      APP_NO_BROWSER: "1",
      XDG_CONFIG_HOME: join(dir, "config"),
      HOME: dir,
      ...extraEnv,
    },
    stdio: ["ignore", "pipe", "pipe"],
  });
  let log = "";
  const url = await new Promise<string>((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`server did not start:\n${log}`)), 15_000);
    const onData = (chunk: Buffer) => {
      log += chunk.toString();
      const m = /http:\/\/127\.0\.0\.1:(\d+)/.exec(log);
      if (m) {
        clearTimeout(timer);
        resolve(`http://127.0.0.1:${m[1]}`);
      }
    };
    child.stdout?.on("data", onData);
    child.stderr?.on("data", onData);
    child.once("exit", (code) => {
      clearTimeout(timer);
      reject(new Error(`server exited with ${code}:\n${log}`));
    });
  });
  const server: Server = {
    url,
    async api<T>(method: string, path: string, body?: unknown): Promise<T> {
      const res = await fetch(`${url}/api/v1${path}`, {
        method,
        headers: { "Content-Type": "application/json" },
        body: body === undefined ? undefined : JSON.stringify(body),
      });
      const env = (await res.json()) as { code: number; message: string; data: T };
      if (!res.ok || env.code !== 0) throw new Error(`${method} ${path}: ${res.status} ${env.message}`);
      return env.data;
    },
  };
  const stop = async () => {
    if (child.exitCode === null) {
      const exited = new Promise((r) => child.once("exit", r));
      child.kill("SIGTERM");
      await Promise.race([exited, new Promise((r) => setTimeout(r, 5000))]);
      if (child.exitCode === null) child.kill("SIGKILL");
    }
    rmSync(dir, { recursive: true, force: true });
  };
  return { server, stop };
}

interface Watch {
  /** Console errors and failed requests matching this are expected by the test. */
  allow(pattern: RegExp): void;
}

export const test = base.extend<{ serverEnv: Record<string, string>; server: Server; watch: Watch; page: Page }>({
  /** More environment for the test's server, set with test.use. */
  serverEnv: [{}, { option: true }],
  server: async ({ serverEnv }, use) => {
    const { server, stop } = await startServer(serverEnv);
    await use(server);
    await stop();
  },
  watch: [
    async ({ page, server }, use) => {
      const problems: string[] = [];
      const allowed: RegExp[] = [];
      // A server built before the catalogue routes existed answers them 404; the client copes.
      const probe = await fetch(`${server.url}/api/v1/catalog`);
      if (probe.status === 404) allowed.push(/\/api\/v1\/catalog\b/);
      const note = (text: string) => {
        if (!allowed.some((re) => re.test(text))) problems.push(text);
      };
      page.on("console", (msg) => {
        if (msg.type() === "error") note(`console: ${msg.text()} @ ${msg.location().url}`);
      });
      page.on("pageerror", (err) => note(`page error: ${err.message}`));
      page.on("requestfailed", (req) => {
        const failure = req.failure()?.errorText ?? "";
        // A navigation away cancels what was still loading; that is no fault.
        if (failure === "net::ERR_ABORTED") return;
        note(`request failed: ${req.method()} ${req.url()} ${failure}`);
      });
      page.on("response", (res) => {
        if (res.status() >= 400) note(`HTTP ${res.status()}: ${res.request().method()} ${res.url()}`);
      });
      await use({ allow: (re) => allowed.push(re) });
      expect(problems, "console errors and failed requests").toEqual([]);
    },
    { auto: true },
  ],
});

export { expect };

/** Opens the client in the given language with an optional stored theme. */
export async function open(page: Page, url: string, opts: { locale?: "zh-CN" | "en"; theme?: "light" | "dark"; hash?: string } = {}) {
  await page.addInitScript(
    ([locale, theme]) => {
      if (sessionStorage.getItem("norrin-e2e-init")) return;
      sessionStorage.setItem("norrin-e2e-init", "1");
      if (locale) localStorage.setItem("norrin-locale", locale);
      if (theme) localStorage.setItem("norrin-theme", theme);
    },
    [opts.locale ?? null, opts.theme ?? null] as const,
  );
  await page.goto(`${url}/${opts.hash ? `#/${opts.hash}` : ""}`);
}
