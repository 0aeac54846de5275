// The web client's benchmark: on a store of 1,000 filament specs, 3,000 batches, 500 accessories
// and the full built-in catalogue, in headless Chromium, it measures the initial JavaScript and
// CSS (bytes and gzip), the time from navigation to the library's cards being inserted and then
// painted (also with 4× CPU throttling), and the long tasks while scrolling through the whole
// catalogue list.
// Medians over RUNS runs. Loopback only; the server and its database are temporary.
//   NORRIN_SERVER_BIN=../build/bin/server npm run bench
import { execFileSync, spawn } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { gzipSync } from "node:zlib";
import { chromium } from "playwright-core";
import { timeToCardsBare } from "./bare.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const bin = process.env.NORRIN_SERVER_BIN;
if (!bin) throw new Error("NORRIN_SERVER_BIN is not set");
const runs = Number(process.env.RUNS ?? 7);
const browserPath = process.env.CHROMIUM_PATH ?? "/usr/bin/chromium";

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

async function startServer(db, port) {
  const child = spawn(bin, [], {
    env: { ...process.env, APP_RUNTIME_MODE: "desktop", APP_ADDR: `127.0.0.1:${port}`, APP_DB_PATH: db, APP_NO_BROWSER: "1", XDG_CONFIG_HOME: join(dirname(db), "config"), HOME: dirname(db) },
    stdio: ["ignore", "pipe", "pipe"],
  });
  let log = "";
  const url = await new Promise((resolve, reject) => {
    const onData = (c) => {
      log += c;
      const m = /http:\/\/127\.0\.0\.1:(\d+)/.exec(log);
      if (m) resolve(`http://127.0.0.1:${m[1]}`);
    };
    child.stdout.on("data", onData);
    child.stderr.on("data", onData);
    child.once("exit", (code) => reject(new Error(`server exited with ${code}:\n${log}`)));
  });
  const stop = () =>
    new Promise((resolve) => {
      if (child.exitCode !== null) return resolve();
      child.once("exit", resolve);
      child.kill("SIGTERM");
    });
  return { url, stop };
}

async function api(url, method, path, body) {
  const res = await fetch(`${url}/api/v1${path}`, { method, headers: { "Content-Type": "application/json" }, body: body && JSON.stringify(body) });
  const env = await res.json();
  if (!res.ok || env.code !== 0) throw new Error(`${method} ${path}: ${env.message}`);
  return env.data;
}

async function fixture(dir) {
  const db = join(dir, "norrin.db");
  const port = 20000 + Math.floor(Math.random() * 20000);
  // A first start migrates the database and seeds the catalogue; the filament rows go in while
  // the server is down, the accessories through the API as a user would add them.
  let server = await startServer(db, port);
  await server.stop();
  execFileSync("python3", [join(here, "fixture.py"), db], { stdio: "inherit" });
  server = await startServer(db, port);
  const categories = ["螺丝与紧固件", "热熔螺母", "磁铁", "轴承与机械件", "电子与功能件", "打印易损件", "辅助耗材与工具"];
  for (let i = 0; i < 500; i++) {
    await api(server.url, "POST", "/accessories", {
      category: categories[i % categories.length],
      name: `配件 ${i}`,
      spec_size: `M${2 + (i % 6)}×${4 + (i % 40)}`,
      unit: "颗",
      quantity: i % 11 === 0 ? 0 : 10 + (i % 90),
      low_stock_threshold: i % 3 === 0 ? 20 : 0,
      location: `抽屉 ${String.fromCharCode(65 + (i % 6))}${1 + (i % 4)}`,
      record_purchase: i % 2 === 0,
      purchase_quantity: 100,
      total_price: i % 4 === 0 ? null : 9.9 + (i % 30),
      purchase_date: "2026-10-01",
      channel: "淘宝",
    });
  }
  return server;
}

async function pageWith(browser, throttle) {
  const context = await browser.newContext({ viewport: { width: 1440, height: 900 }, locale: "zh-CN" });
  const page = await context.newPage();
  const cdp = await context.newCDPSession(page);
  await cdp.send("Emulation.setCPUThrottlingRate", { rate: throttle });
  // Marks the moment the first spec card is in the document, without polling, and the moment its
  // name was painted (Element Timing, set on the card before its first frame). A task queued after
  // the insertion would not do: the scheduler runs further rendering and script ahead of it. The
  // page says so on the console, so that the wait runs none of the driver's script in the page
  // while it is starting.
  await page.addInitScript(() => {
    new PerformanceObserver((list) => {
      const e = list.getEntries().find((x) => x.identifier === "bench-first-card");
      if (!e) return;
      window.__paintedAt = e.renderTime || e.loadTime;
      console.debug("norrin-bench: painted");
    }).observe({ type: "element", buffered: true });
    const mark = () => {
      const card = document.querySelector('[data-testid="spec-card"]');
      if (!card) return false;
      window.__cardsAt = performance.now();
      window.__loadedBeforeCards = performance.getEntriesByType("resource").map((e) => e.name);
      card.querySelector("button")?.setAttribute("elementtiming", "bench-first-card");
      return true;
    };
    new MutationObserver((_, obs) => mark() && obs.disconnect()).observe(document, { childList: true, subtree: true });
  });
  return { context, page, cdp };
}

/** Navigates and waits until the first cards have been painted. */
async function openPainted(page, url) {
  const painted = page.waitForEvent("console", { predicate: (m) => m.text() === "norrin-bench: painted", timeout: 60_000 });
  await page.goto(url, { waitUntil: "commit" });
  await painted;
}

// A response header by name: the DevTools protocol keeps the case the server sent.
const headerOf = (headers, name) => Object.entries(headers).find(([k]) => k.toLowerCase() === name)?.[1] ?? "";

async function initialBytes(browser, url) {
  const { context, page, cdp } = await pageWith(browser, 1);
  await cdp.send("Network.enable");
  const wire = new Map();
  cdp.on("Network.loadingFinished", (e) => wire.set(e.requestId, e.encodedDataLength));
  const assets = [];
  cdp.on("Network.responseReceived", (e) => {
    if (/\.(js|css)$/.test(new URL(e.response.url).pathname)) assets.push({ id: e.requestId, url: e.response.url, encoding: headerOf(e.response.headers, "content-encoding") });
  });
  await openPainted(page, url);
  // What came before the cards: the other screens' code, fetched once the library is up, is not initial.
  const before = new Set(await page.evaluate(() => window.__loadedBeforeCards));
  const initial = assets.filter((a) => before.has(a.url));
  const out = [];
  for (const a of initial) {
    const body = Buffer.from(await (await fetch(a.url)).arrayBuffer());
    out.push({ file: new URL(a.url).pathname, bytes: body.length, gzip: gzipSync(body, { level: 9 }).length, wire: wire.get(a.id) ?? 0, encoding: a.encoding });
  }
  await context.close();
  return out;
}

async function timeToCards(browser, url, throttle) {
  const times = [];
  for (let i = 0; i < runs; i++) {
    const { context, page } = await pageWith(browser, throttle);
    await openPainted(page, url);
    times.push(
      await page.evaluate(() => {
        const end = (re) => performance.getEntriesByType("resource").find((e) => re.test(e.name))?.responseEnd ?? 0;
        return { cards: window.__cardsAt, painted: window.__paintedAt, script: end(/\/assets\/index-[^/]*\.js$/), snapshot: end(/\/spoolery\/snapshot$/) };
      }),
    );
    await context.close();
  }
  return times;
}

async function catalogueScroll(browser, url, throttle) {
  const results = [];
  for (let i = 0; i < runs; i++) {
    const { context, page } = await pageWith(browser, throttle);
    await page.goto(`${url}/#/settings`);
    const list = page.locator('[role="list"]:has([role="listitem"])').first();
    await list.waitFor({ timeout: 60_000 });
    const r = await list.evaluate(async (el) => {
      const tasks = [];
      new PerformanceObserver((l) => l.getEntries().forEach((e) => tasks.push(e.duration))).observe({ type: "longtask" });
      const rows = el.querySelectorAll('[role="listitem"]').length;
      const start = performance.now();
      // A fast flick through the whole list: one screenful per frame.
      while (el.scrollTop + el.clientHeight < el.scrollHeight - 1) {
        el.scrollTop += el.clientHeight;
        await new Promise((f) => requestAnimationFrame(() => f()));
      }
      await new Promise((f) => setTimeout(f, 200));
      return { tasks, height: el.scrollHeight, rows, ms: performance.now() - start };
    });
    results.push(r);
    await context.close();
  }
  return results;
}

const dir = mkdtempSync(join(tmpdir(), "norrin-web-bench-"));
let server;
let browser;
try {
  server = await fixture(dir);
  const cat = await api(server.url, "GET", "/catalog");
  browser = await chromium.launch({ executablePath: browserPath, headless: true, args: ["--disable-gpu", "--no-first-run", "--disable-background-networking"] });
  console.log(`fixture: 1000 specs, 3000 batches, 500 accessories, ${cat.colors?.length ?? "?"} catalogue colours; ${runs} runs each`);
  for (const a of await initialBytes(browser, server.url)) {
    console.log(`initial ${a.file}: ${(a.bytes / 1024).toFixed(1)} KiB, gzip ${(a.gzip / 1024).toFixed(1)} KiB, on the wire ${(a.wire / 1024).toFixed(1)} KiB${a.encoding ? ` (${a.encoding})` : " (uncompressed)"}`);
  }
  for (const throttle of [1, 4]) {
    const r = await timeToCards(browser, server.url, throttle);
    const figure = (k) => {
      const t = r.map((x) => x[k]);
      return `median ${median(t).toFixed(0)} ms (min ${Math.min(...t).toFixed(0)}, max ${Math.max(...t).toFixed(0)})`;
    };
    console.log(
      `library, CPU ×${throttle}: cards painted ${figure("painted")}; first card inserted ${figure("cards")}; ` +
        `script loaded ${median(r.map((x) => x.script)).toFixed(0)} ms, snapshot loaded ${median(r.map((x) => x.snapshot)).toFixed(0)} ms`,
    );
  }
  // The same without the driver's Runtime domain, as a user's browser runs the page; the bar is
  // judged by these lines. Needs a global WebSocket (Node 22, or Node 20 with
  // --experimental-websocket).
  for (const throttle of [1, 4]) {
    const r = await timeToCardsBare(browserPath, server.url, throttle, runs);
    const languages = [...new Set(r.map((x) => x.language))].join(", ");
    const t = r.map((x) => x.painted);
    const c = r.map((x) => x.cards);
    console.log(
      `library, CPU ×${throttle}, no DevTools Runtime (${languages}): cards painted median ${median(t).toFixed(0)} ms (min ${Math.min(...t).toFixed(0)}, max ${Math.max(...t).toFixed(0)}); ` +
        `first card inserted median ${median(c).toFixed(0)} ms`,
    );
  }
  for (const throttle of process.env.NORRIN_BENCH_SKIP_SCROLL ? [] : [1, 4]) {
    const r = await catalogueScroll(browser, server.url, throttle);
    const longest = r.map((x) => Math.max(0, ...x.tasks));
    const over = r.map((x) => x.tasks.filter((d) => d > 100).length);
    console.log(`catalogue scroll, CPU ×${throttle}: ${(r[0].height / 1000).toFixed(0)}k px, ${r[0].rows} rows in the DOM; longest task median ${median(longest).toFixed(0)} ms (max ${Math.max(...longest).toFixed(0)}), tasks over 100 ms per scroll median ${median(over)}, scroll ${median(r.map((x) => x.ms)).toFixed(0)} ms`);
  }
} finally {
  await browser?.close();
  await server?.stop();
  rmSync(dir, { recursive: true, force: true });
}
