import { test, expect, open } from "./fixtures";
import { seedFilament } from "./seed";

test.describe("start-up and shell", () => {
  for (const { locale, tab } of [
    { locale: "zh-CN" as const, tab: "统计分析" },
    { locale: "en" as const, tab: "Statistics" },
  ]) {
    test(`tabs navigate by fragment and remember the last tab (${locale})`, async ({ page, server }) => {
      await open(page, server.url, { locale });
      await expect(page.locator("html")).toHaveAttribute("lang", locale);
      const nav = page.getByRole("navigation");
      await nav.getByRole("link", { name: tab }).click();
      await expect(page).toHaveURL(/#\/stats$/);
      await expect(nav.getByRole("link", { name: tab })).toHaveAttribute("aria-current", "page");
      await page.goto(`${server.url}/`);
      await expect(page.getByRole("navigation").getByRole("link", { name: tab })).toHaveAttribute("aria-current", "page");
    });
  }

  test("a stored dark theme is drawn from the first paint", async ({ page, server, watch }) => {
    watch.allow(/\/assets\/[^ ]*\.js/);
    await page.addInitScript(() => localStorage.setItem("norrin-theme", "dark"));
    // Stop before any script of the bundle runs: only the early script in the page has acted.
    await page.route("**/assets/*.js", (route) => route.abort());
    await page.goto(server.url);
    await expect(page.locator("html")).toHaveAttribute("data-theme", "dark");
    await expect(page.locator("html")).toHaveClass(/dark/);
    await expect(page.locator('meta[name="color-scheme"]')).toHaveAttribute("content", "dark");
  });

  // The mark only counts as a file's first line; a bundler step that writes ahead of it (or drops
  // it, as its own banner option did) would quietly leave the first render compiling again.
  test("the first script is marked for eager compilation, parts loaded later are not", async ({ server }) => {
    const text = async (path: string) => {
      const res = await fetch(`${server.url}${path}`);
      expect(res.status, path).toBe(200);
      return res.text();
    };
    const entry = /<script type="module"[^>]* src="(\/assets\/index-[^"]+\.js)"/.exec(await text("/"))?.[1];
    expect(entry).toBeTruthy();
    const code = await text(entry!);
    expect(code.startsWith("//# allFunctionsCalledOnLoad\n")).toBe(true);
    const later = /assets\/StatsPage-[^"]+\.js/.exec(code)?.[0];
    expect(later).toBeTruthy();
    expect((await text(`/${later}`)).includes("allFunctionsCalledOnLoad")).toBe(false);
  });

  test("without a stored theme the page follows the system and its changes", async ({ page, server }) => {
    await page.emulateMedia({ colorScheme: "dark" });
    await page.goto(server.url);
    await expect(page.locator("html")).toHaveAttribute("data-theme", "dark");
    await expect(page.locator('meta[name="color-scheme"]')).toHaveAttribute("content", "light dark");
    await expect(page.getByRole("navigation")).toBeVisible();
    await page.emulateMedia({ colorScheme: "light" });
    await expect(page.locator("html")).toHaveAttribute("data-theme", "light");
    await expect(page.locator("html")).not.toHaveClass(/dark/);
  });
});

for (const { locale, w } of [
  { locale: "zh-CN" as const, w: { title: "无法连接到 Norrin 服务", retry: "重试", demo: "进入离线演示", banner: /离线演示/, reset: "恢复示例数据", open: "拆封一卷" } },
  { locale: "en" as const, w: { title: "Can't reach the Norrin server", retry: "Retry", demo: "Try the offline demo", banner: /Offline demo/, reset: "Reset sample data", open: "Open one" } },
]) {
  test(`offline: four tries, retry, and the demo that never calls the server (${locale})`, async ({ page, server, watch }) => {
    watch.allow(/\/api\/v1\//);
    let down = true;
    const calls: string[] = [];
    await page.route("**/api/v1/**", (route) => {
      calls.push(new URL(route.request().url()).pathname);
      return down ? route.abort("connectionrefused") : route.continue();
    });
    await open(page, server.url, { locale });
    await expect(page.getByRole("heading", { name: w.title })).toBeVisible();
    expect(calls).toEqual(Array(4).fill("/api/v1/spoolery/snapshot"));

    // The server comes back: retry connects to it.
    down = false;
    await page.getByRole("button", { name: w.retry }).click();
    await expect(page.getByRole("navigation")).toBeVisible();
    await expect(page.getByText(w.banner)).toHaveCount(0);

    // Away again: after a reload the offline screen offers the demo.
    down = true;
    await page.reload();
    await page.getByRole("button", { name: w.demo }).click();
    await expect(page.getByText(w.banner)).toBeVisible();
    calls.length = 0;
    const card = page.getByTestId("spec-card").filter({ hasText: "Forest Green" });
    await expect(card).toBeVisible();
    await card.getByRole("button", { name: w.open }).click();
    const stored = () => page.evaluate(() => [localStorage.getItem("norrin-mvp-v1"), localStorage.getItem("norrin_accessories_demo_v1")]);
    await expect
      .poll(async () => {
        const [filament] = await stored();
        const snap = JSON.parse(filament ?? "{}") as { specs?: Array<{ id: number; color_name: string }>; batches?: Array<{ spec_id: number; opened_count: number }> };
        const id = snap.specs?.find((x) => x.color_name === "Forest Green")?.id;
        return snap.batches?.filter((b) => b.spec_id === id).reduce((n, b) => n + b.opened_count, 0);
      })
      .toBe(1);

    // Reset brings back the samples, in both demo keys.
    await page.getByRole("button", { name: w.reset }).first().click();
    await expect
      .poll(async () => {
        const [filament, accessories] = await stored();
        const f = JSON.parse(filament ?? "{}") as { batches?: Array<{ opened_count: number }> };
        const a = JSON.parse(accessories ?? "{}") as { items?: unknown[] };
        return [f.batches?.reduce((n, b) => n + b.opened_count, 0), (a.items?.length ?? 0) > 0];
      })
      .toEqual([4, true]);
    await page.getByRole("navigation").getByRole("link", { name: locale === "en" ? "Statistics" : "统计分析" }).click();
    await expect(page.getByRole("heading", { name: locale === "en" ? "Statistics" : "统计分析" })).toBeVisible();
    expect(calls).toEqual([]);
  });
}

for (const { locale, w } of [
  { locale: "zh-CN" as const, w: { lost: "与服务的连接已中断，正在重试…", back: "已重新连接", open: "拆封一卷" } },
  { locale: "en" as const, w: { lost: "Lost the connection to the server. Retrying…", back: "Connected again", open: "Open one" } },
]) {
  test(`a server that goes away mid-session is noticed, retried and welcomed back (${locale})`, async ({ page, server, watch }) => {
    watch.allow(/\/api\/v1\//);
    await seedFilament(server);
    await open(page, server.url, { locale });
    const card = page.getByTestId("spec-card").filter({ hasText: "Forest Green" });
    await expect(card).toBeVisible();

    let down = true;
    await page.route("**/api/v1/**", (route) => (down ? route.abort("connectionrefused") : route.continue()));
    await card.getByRole("button", { name: w.open }).click();
    await expect(page.getByRole("alert").filter({ hasText: w.lost })).toBeVisible();
    // Nothing was changed while the server was away, and the card still shows what it had.
    await expect(card).toContainText(/1\s*(未拆封|Sealed)\s*0\s*(已拆封|Opened)/);

    down = false;
    await expect(page.getByText(w.back)).toBeVisible({ timeout: 10_000 });
    await expect(page.getByRole("alert").filter({ hasText: w.lost })).toHaveCount(0);
    await card.getByRole("button", { name: w.open }).click();
    await expect
      .poll(async () => {
        const snap = await server.api<{ specs: Array<{ id: number; color_name: string }>; batches: Array<{ spec_id: number; opened_count: number }> }>("GET", "/spoolery/snapshot");
        const id = snap.specs.find((x) => x.color_name === "Forest Green")!.id;
        return snap.batches.filter((b) => b.spec_id === id).reduce((n, b) => n + b.opened_count, 0);
      })
      .toBe(1);
  });
}

test("a theme picked in another tab is applied here too", async ({ page, server, context }) => {
  await page.goto(server.url);
  await expect(page.getByRole("navigation")).toBeVisible();
  await expect(page.locator("html")).toHaveAttribute("data-theme", "light");
  const other = await context.newPage();
  await other.goto(server.url);
  await other.evaluate(() => localStorage.setItem("norrin-theme", "dark"));
  await expect(page.locator("html")).toHaveAttribute("data-theme", "dark");
  await expect(page.locator("html")).toHaveClass(/dark/);
  await other.evaluate(() => localStorage.removeItem("norrin-theme"));
  await expect(page.locator("html")).toHaveAttribute("data-theme", "light");
  await other.close();
});

for (const { browserLocale, lang, tab, symbol } of [
  { browserLocale: "zh-TW", lang: "zh-CN", tab: "统计分析", symbol: "¥" },
  { browserLocale: "de-DE", lang: "en", tab: "Statistics", symbol: "$" },
]) {
  test.describe(() => {
    test.use({ locale: browserLocale });
    test(`a browser preferring ${browserLocale} gets ${lang} and ${symbol}`, async ({ page, server }) => {
      await seedFilament(server);
      await page.goto(`${server.url}/#/stats`);
      await expect(page.locator("html")).toHaveAttribute("lang", lang);
      await expect(page.getByRole("navigation").getByRole("link", { name: tab })).toHaveAttribute("aria-current", "page");
      await expect(page.getByText(`${symbol}943.00`)).toBeVisible();
    });
  });
}
