// The time to the first painted cards as a user's browser spends it: Chromium driven over the
// DevTools protocol without its Runtime domain. A driver that turns Runtime on (Playwright always
// does) makes V8 look up source positions for every Error created while the scripts load, which
// costs React's first script more than a hundred milliseconds at 4× throttling and no user pays.
// The page reports the paint with a dialog, which the browser announces on the Page domain, so
// nothing of the driver runs in the page until the cards are up.
import { spawn } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

const kPainted = "norrin-bench: painted";

// Set on every new document before the app's scripts: the same marks as the Playwright run.
const initScript = `(() => {
  new PerformanceObserver((list) => {
    const e = list.getEntries().find((x) => x.identifier === "bench-first-card");
    if (!e) return;
    window.__paintedAt = e.renderTime || e.loadTime;
    alert(${JSON.stringify(kPainted)});
  }).observe({ type: "element", buffered: true });
  const mark = () => {
    const card = document.querySelector('[data-testid="spec-card"]');
    if (!card) return false;
    window.__cardsAt = performance.now();
    card.querySelector("button")?.setAttribute("elementtiming", "bench-first-card");
    return true;
  };
  new MutationObserver((_, obs) => mark() && obs.disconnect()).observe(document, { childList: true, subtree: true });
})();`;

class Cdp {
  constructor(ws) {
    this.ws = ws;
    this.next = 1;
    this.pending = new Map();
    this.listeners = new Set();
    ws.addEventListener("message", (ev) => {
      const msg = JSON.parse(ev.data);
      if (msg.id !== undefined) {
        const p = this.pending.get(msg.id);
        this.pending.delete(msg.id);
        if (msg.error) p?.reject(new Error(`${p.method}: ${msg.error.message}`));
        else p?.resolve(msg.result);
      } else {
        for (const l of this.listeners) l(msg);
      }
    });
  }
  send(method, params = {}, sessionId) {
    const id = this.next++;
    this.ws.send(JSON.stringify({ id, method, params, ...(sessionId ? { sessionId } : {}) }));
    return new Promise((resolve, reject) => this.pending.set(id, { resolve, reject, method }));
  }
  waitFor(predicate, timeoutMs) {
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => {
        this.listeners.delete(on);
        reject(new Error("no paint within the time allowed"));
      }, timeoutMs);
      const on = (msg) => {
        if (!predicate(msg)) return;
        clearTimeout(timer);
        this.listeners.delete(on);
        resolve(msg);
      };
      this.listeners.add(on);
    });
  }
}

async function launch(browserPath) {
  const profile = mkdtempSync(join(tmpdir(), "norrin-bench-chromium-"));
  const child = spawn(
    browserPath,
    // No sandbox, as the Playwright run launches it (and as root Chromium needs).
    ["--headless=new", "--no-sandbox", "--remote-debugging-port=0", `--user-data-dir=${profile}`, "--disable-gpu", "--no-first-run", "--disable-background-networking", "--lang=zh-CN", "--accept-lang=zh-CN", "about:blank"],
    { stdio: ["ignore", "ignore", "pipe"] },
  );
  let log = "";
  const endpoint = await new Promise((resolve, reject) => {
    child.stderr.on("data", (c) => {
      log += c;
      const m = /DevTools listening on (ws:\/\/\S+)/.exec(log);
      if (m) resolve(m[1]);
    });
    child.once("exit", (code) => reject(new Error(`chromium exited with ${code}:\n${log}`)));
  });
  const ws = new WebSocket(endpoint);
  await new Promise((resolve, reject) => {
    ws.addEventListener("open", resolve, { once: true });
    ws.addEventListener("error", () => reject(new Error("cannot reach chromium's DevTools endpoint")), { once: true });
  });
  const close = async () => {
    ws.close();
    if (child.exitCode === null) {
      const gone = new Promise((f) => child.once("exit", f));
      child.kill("SIGTERM");
      await gone;
    }
    // Chromium's helper processes may still be writing the profile for a moment after it exits.
    rmSync(profile, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
  };
  return { cdp: new Cdp(ws), close };
}

/** One fresh browser context per run, as the Playwright run does; the same figures. */
export async function timeToCardsBare(browserPath, url, throttle, runs) {
  const { cdp, close } = await launch(browserPath);
  try {
    const times = [];
    for (let i = 0; i < runs; i++) {
      const { browserContextId } = await cdp.send("Target.createBrowserContext", { disposeOnDetach: true });
      const { targetId } = await cdp.send("Target.createTarget", { url: "about:blank", browserContextId });
      const { sessionId } = await cdp.send("Target.attachToTarget", { targetId, flatten: true });
      await cdp.send("Emulation.setDeviceMetricsOverride", { width: 1440, height: 900, deviceScaleFactor: 1, mobile: false }, sessionId);
      await cdp.send("Emulation.setLocaleOverride", { locale: "zh-CN" }, sessionId);
      await cdp.send("Emulation.setCPUThrottlingRate", { rate: throttle }, sessionId);
      await cdp.send("Page.enable", {}, sessionId);
      await cdp.send("Page.addScriptToEvaluateOnNewDocument", { source: initScript }, sessionId);
      const painted = cdp.waitFor((m) => m.method === "Page.javascriptDialogOpening" && m.sessionId === sessionId && m.params.message === kPainted, 60_000);
      await cdp.send("Page.navigate", { url }, sessionId);
      await painted;
      await cdp.send("Page.handleJavaScriptDialog", { accept: true }, sessionId);
      const { result } = await cdp.send(
        "Runtime.evaluate",
        {
          expression: `(() => {
            const end = (re) => performance.getEntriesByType("resource").find((e) => re.test(e.name))?.responseEnd ?? 0;
            return { cards: window.__cardsAt, painted: window.__paintedAt, script: end(/\\/assets\\/index-[^/]*\\.js$/), snapshot: end(/\\/spoolery\\/snapshot$/), language: navigator.language };
          })()`,
          returnByValue: true,
        },
        sessionId,
      );
      times.push(result.value);
      await cdp.send("Target.disposeBrowserContext", { browserContextId });
    }
    return times;
  } finally {
    await close();
  }
}
