import { createServer, type Server as HttpServer } from "node:http";
import { readFileSync } from "node:fs";
import { chromiumPath } from "./chromium";
import { test, expect, open, type Server } from "./fixtures";
import { en as catalogEn, zhCN as catalogZh } from "../src/i18n/catalog";
import { en as settingsEn, zhCN as settingsZh } from "../src/i18n/settings";

// Both languages, both themes and both widths, each at least once per flow.
const looks = [
  { locale: "en", theme: "light", width: 1440 },
  { locale: "zh-CN", theme: "dark", width: 390 },
] as const;

const fill = (text: string, values: Record<string, string | number>) => text.replace(/\{(\w+)\}/g, (_, k: string) => String(values[k]));

interface Bundle {
  manifest: { version: string; brands: { slug: string; file: string }[] };
  brands: { slug: string; brand: string; colors: Record<string, string>[] }[];
}

/** A manifest server of the test's own, serving a bundle as manifest.json plus brand files. */
async function serveBundle(bundle: Bundle): Promise<{ url: string; close(): Promise<void> }> {
  const files = new Map<string, string>([["/catalog/manifest.json", JSON.stringify(bundle.manifest)]]);
  bundle.brands.forEach((b, i) => files.set(`/catalog/${bundle.manifest.brands[i].file}`, JSON.stringify(b)));
  const srv: HttpServer = createServer((req, res) => {
    const body = files.get(req.url ?? "");
    res.writeHead(body ? 200 : 404, { "Content-Type": "application/json" });
    res.end(body ?? "{}");
  });
  await new Promise<void>((r) => srv.listen(0, "127.0.0.1", r));
  const port = (srv.address() as { port: number }).port;
  return { url: `http://127.0.0.1:${port}/catalog/manifest.json`, close: () => new Promise((r) => srv.close(() => r())) };
}

/** The server's own catalogue with one colour more and a new version. */
async function extendedBundle(server: Server, version: string): Promise<Bundle> {
  const bundle = await server.api<Bundle>("GET", "/catalog/export?include_custom=false");
  bundle.manifest.version = version;
  bundle.brands[0].colors.push({ id: "PLA-e2e-sunrise", material: "PLA", name: "晨曦橙 (Norrin Sunrise)", hex: "#FF8800" });
  return bundle;
}

/** The LAN flag, or null while the server is between two bind addresses. */
async function lanOn(server: Server): Promise<boolean | null> {
  try {
    return (await server.api<{ lan_access_enabled: boolean }>("GET", "/system/runtime")).lan_access_enabled;
  } catch {
    return null;
  }
}

// "norrin.test" resolves to this computer, so a page can reach the server under a name that is
// not a loopback address.
test.use({
  launchOptions: {
    executablePath: chromiumPath(),
    args: ["--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking", "--disable-component-update", "--disable-sync", "--host-resolver-rules=MAP norrin.test 127.0.0.1"],
  },
});

test.describe("settings", () => {

  // A server built without the AI settings routes answers them 404; the section then says so.
  test.beforeEach(async ({ server, watch }) => {
    const probe = await fetch(`${server.url}/api/v1/system/ai`, { headers: { "X-NR-Settings": "1" } });
    if (probe.status === 404) watch.allow(/\/api\/v1\/system\/ai\b/);
  });

  for (const { locale, other, tab } of [
    { locale: "zh-CN" as const, other: "English", tab: "Settings" },
    { locale: "en" as const, other: "简体中文", tab: "设置" },
  ]) {
    test(`theme, language and currency are kept in this browser (${locale})`, async ({ page, server }) => {
      await open(page, server.url, { locale, hash: "settings" });
      const theme = page.getByRole("group", { name: locale === "en" ? "Theme" : "主题" });
      await theme.getByRole("button", { name: locale === "en" ? "Dark" : "深色" }).click();
      await expect(page.locator("html")).toHaveClass(/dark/);
      expect(await page.evaluate(() => localStorage.getItem("norrin-theme"))).toBe("dark");
      await theme.getByRole("button", { name: locale === "en" ? "System" : "跟随系统" }).click();
      expect(await page.evaluate(() => localStorage.getItem("norrin-theme"))).toBeNull();

      await page.getByLabel(locale === "en" ? "Currency symbol" : "货币符号").selectOption("EUR");
      expect(await page.evaluate(() => localStorage.getItem("norrin-currency"))).toBe("EUR");
      await page.getByLabel(locale === "en" ? "Language" : "界面语言", { exact: true }).selectOption({ label: other });
      await expect(page.getByRole("navigation").getByRole("link", { name: tab })).toBeVisible();
      await expect(page.locator("html")).toHaveAttribute("lang", locale === "en" ? "zh-CN" : "en");
    });
  }

  test("a catalogue check shows the counts, and only the confirmed merge changes anything", async ({ page, server }) => {
    const bundle = await extendedBundle(server, "2099.01.01.1");
    const remote = await serveBundle(bundle);
    try {
      await open(page, server.url, { locale: "zh-CN", hash: "settings" });
      const section = page.getByRole("region", { name: "色库" });
      const before = await server.api<{ version: string; colors: unknown[] }>("GET", "/catalog");
      await section.getByLabel("manifest.json 地址").fill(remote.url);
      await section.getByRole("button", { name: "检查" }).click();
      const preview = section.getByRole("region", { name: "可合并的更新" });
      await expect(preview).toContainText("远程版本 2099.01.01.1");
      await expect(preview.getByRole("definition").first()).toHaveText("1");
      // A check stores nothing.
      expect((await server.api<{ version: string }>("GET", "/catalog")).version).toBe(before.version);

      await preview.getByRole("button", { name: "合并更新" }).click();
      await expect(page.getByRole("status")).toContainText("已合并：新增 1，更新 0，下架 0");
      await expect(section).toContainText("2099.01.01.1");
      const after = await server.api<{ version: string; source_url: string; colors: unknown[] }>("GET", "/catalog");
      expect(after.colors).toHaveLength(before.colors.length + 1);
      expect(after.source_url).toBe(remote.url);

      // The new colour is in the virtualised list; hiding it takes it out of the visible set.
      await section.getByRole("searchbox", { name: "搜索品牌、材料、名称、色号" }).fill("norrin sunrise");
      const list = section.getByRole("list", { name: "色库颜色" });
      await expect(list.getByRole("listitem")).toHaveCount(1);
      await list.getByRole("button", { name: /隐藏/ }).click();
      await expect(page.getByRole("status")).toContainText("已隐藏 晨曦橙 (Norrin Sunrise)");
      await expect(list.getByRole("listitem")).toHaveCount(0);
      await section.getByLabel("显示已隐藏和已下架").check();
      await expect(list.getByRole("listitem")).toContainText("已隐藏");
    } finally {
      await remote.close();
    }
  });

  test("a bad source address is refused in the form and by the server", async ({ page, server, watch }) => {
    watch.allow(/\/catalog\/check/);
    await open(page, server.url, { locale: "en", hash: "settings" });
    const section = page.getByRole("region", { name: "Colour catalogue" });
    await section.getByLabel("manifest.json address").fill("ftp://example.com/manifest.json");
    await section.getByRole("button", { name: "Check" }).click();
    await expect(section.getByText("Enter an address starting with http:// or https://")).toBeVisible();
    // An address nobody answers: the server's own words come back.
    await section.getByLabel("manifest.json address").fill("http://127.0.0.1:9/catalog/manifest.json");
    await section.getByRole("button", { name: "Check" }).click();
    await expect(page.getByRole("status")).toContainText("拉取色库索引失败");
  });

  for (const { locale, theme, width } of looks) {
    const c = locale === "en" ? catalogEn : catalogZh;
    const w = locale === "en" ? settingsEn : settingsZh;

    test(`custom colours, export with and without them, import and restore (${locale}, ${theme}, ${width} px)`, async ({ page, server }) => {
      await page.setViewportSize({ width, height: width < 640 ? 844 : 900 });
      await open(page, server.url, { locale, theme, hash: "settings" });
      const section = page.getByRole("region", { name: c.title });
      await section.getByRole("button", { name: c.add.button }).click();
      const dialog = page.getByRole("dialog", { name: c.add.title });
      await dialog.getByLabel(c.add.brand).fill("My Shop");
      await dialog.getByLabel(c.add.material).fill("PLA");
      await dialog.getByLabel(c.add.name).fill("Workshop Teal");
      await dialog.getByRole("textbox", { name: c.add.hex }).fill("#0f766e");
      await dialog.getByRole("button", { name: c.add.submit, exact: true }).click();
      await expect(page.getByRole("status")).toContainText(fill(c.add.done, { name: "Workshop Teal" }));
      await section.getByRole("searchbox").fill("workshop");
      const list = section.getByRole("list", { name: c.browse.list });
      await expect(list.getByRole("listitem")).toHaveCount(1);
      await expect(list.getByRole("listitem")).toContainText("#0F766E");

      // The export carries the custom colour only while the box is ticked.
      const exported = async () => {
        const download = page.waitForEvent("download");
        await section.getByRole("button", { name: c.file.export, exact: true }).click();
        const file = await download;
        expect(file.suggestedFilename()).toMatch(/^norrin-catalog-.+\.json$/);
        const bundle = JSON.parse(readFileSync(await file.path(), "utf8")) as Bundle;
        expect(bundle.manifest.brands.length).toBe(bundle.brands.length);
        return bundle.brands.flatMap((b) => b.colors.map((x) => x.name));
      };
      const withCustom = await exported();
      expect(withCustom).toContain("Workshop Teal");
      await section.getByLabel(c.file.includeCustom).uncheck();
      const without = await exported();
      expect(without).not.toContain("Workshop Teal");
      expect(without.length).toBe(withCustom.length - 1);

      // Import a file with one more colour: the dialog names what it holds before anything happens.
      const bundle = await extendedBundle(server, "2099.02.02.1");
      await section.locator('input[type="file"]').setInputFiles({ name: "catalog.json", mimeType: "application/json", buffer: Buffer.from(JSON.stringify(bundle)) });
      const ask = page.getByRole("dialog", { name: c.file.importTitle });
      await expect(ask).toContainText(locale === "en" ? "“catalog.json”" : "「catalog.json」");
      await ask.getByRole("button", { name: c.file.importConfirm }).click();
      await expect(page.getByRole("status")).toContainText(fill(c.file.imported, { new: 1, updated: 0, deprecated: 0 }));

      await section.getByRole("button", { name: c.file.restore }).click();
      await page.getByRole("dialog", { name: c.file.restoreTitle }).getByRole("button", { name: c.file.restoreConfirm }).click();
      await expect(page.getByRole("status")).toContainText(c.file.restored);
      const state = await server.api<{ colors: { name: string; source: string; deprecated: boolean }[] }>("GET", "/catalog");
      expect(state.colors.find((x) => x.name === "Workshop Teal")?.source).toBe("custom");
      expect(state.colors.find((x) => x.name === "晨曦橙 (Norrin Sunrise)")?.deprecated).toBe(true);
      const overflow = await page.evaluate(() => document.documentElement.scrollWidth - document.documentElement.clientWidth);
      expect(overflow).toBeLessThanOrEqual(0);
    });

    test(`dictionary options and the backup file (${locale}, ${theme}, ${width} px)`, async ({ page, server }) => {
      await page.setViewportSize({ width, height: width < 640 ? 844 : 900 });
      await server.api("POST", "/accessories", { category: "磁铁", name: "圆形磁铁", quantity: 12 });
      await open(page, server.url, { locale, theme, hash: "settings" });
      const options = page.getByRole("region", { name: w.options.title });
      const field = options.getByLabel(`${w.options.channel} · ${w.options.addPlaceholder}`);
      await field.fill("五金店");
      await field.press("Enter");
      await expect(page.getByRole("status")).toContainText(fill(w.options.added, { value: "五金店" }));
      expect((await server.api<{ options: { category: string; value: string }[] }>("GET", "/spoolery/snapshot")).options).toContainEqual(
        expect.objectContaining({ category: "channel", value: "五金店" }),
      );
      await options.getByRole("button", { name: fill(w.options.remove, { value: "五金店" }) }).click();
      await expect(page.getByRole("status")).toContainText(fill(w.options.removed, { value: "五金店" }));
      // The colour families are listed beside the options, in this language.
      await expect(options.getByRole("list", { name: w.options.family }).getByRole("listitem")).toHaveCount(17);
      await expect(options.getByRole("list", { name: w.options.family })).toContainText(locale === "en" ? "Multicolour" : "多彩");

      const download = page.waitForEvent("download");
      await page.getByRole("button", { name: w.data.export }).click();
      const file = await download;
      expect(file.suggestedFilename()).toMatch(locale === "en" ? /^norrin-backup-\d{4}-\d{2}-\d{2}\.json$/ : /^Norrin-备份-\d{4}-\d{2}-\d{2}\.json$/);
      const raw = readFileSync(await file.path(), "utf8");
      expect(raw.split("\n")[1]).toBe('  "schema_version": 4,');
      const backup = JSON.parse(raw);
      expect(Object.keys(backup)).toEqual([
        "schema_version", "app_version", "exported_at", "specs", "batches", "options",
        "accessory_items", "accessory_batches", "accessory_stock_events", "accessory_stock_boxes", "accessory_boxes",
      ]);
      expect(backup.app_version).toBe("0.3.0");
      expect(backup.exported_at).toMatch(/^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(\.\d+)?Z$/);
      expect(backup.accessory_items).toEqual([expect.objectContaining({ name: "圆形磁铁", quantity: 12 })]);
    });

    test(`LAN access switches on and off from the page, with the addresses and a QR code (${locale}, ${theme}, ${width} px)`, async ({ page, server }) => {
      await page.setViewportSize({ width, height: width < 640 ? 844 : 900 });
      await open(page, server.url, { locale, theme, hash: "settings" });
      const network = page.getByRole("region", { name: w.network.title });
      const lan = network.getByRole("switch", { name: new RegExp(w.network.lan) });
      await expect(lan).not.toBeChecked();
      await expect(network.getByText(w.network.addresses, { exact: true })).toHaveCount(0);
      await lan.check();
      await expect.poll(() => lanOn(server)).toBe(true);
      await expect(network.getByText(w.network.addresses, { exact: true })).toBeVisible();
      // The QR code shows the address that is picked, when this machine has one on a network.
      const urls = (await server.api<{ lan_urls: string[] | null }>("GET", "/system/runtime")).lan_urls ?? [];
      if (urls.length > 0) await expect(network.locator("figure svg title")).toHaveText(urls[0]);
      else await expect(network.getByText(w.network.noAddresses)).toBeVisible();
      await lan.uncheck();
      await expect.poll(() => lanOn(server)).toBe(false);
      await expect(network.getByText(w.network.addresses, { exact: true })).toHaveCount(0);
    });
  }

  for (const { locale, theme, width } of looks) {
    const w = locale === "en" ? settingsEn : settingsZh;
    test(`AI access on this computer's page: the level, the connection note, the MCP configuration to copy, no requests yet (${locale}, ${theme}, ${width} px)`, async ({ page, server }) => {
      await page.setViewportSize({ width, height: width < 640 ? 844 : 900 });
      await open(page, server.url, { locale, theme, hash: "settings" });
      const ai = page.getByRole("region", { name: w.ai.title });
      const first = await fetch(`${server.url}/api/v1/system/ai`, { headers: { "X-NR-Settings": "1" } }).then((r) => r.json());
      await expect(ai.getByRole("radio", { name: new RegExp(w.ai.levels.off) })).toBeChecked();
      await expect(ai.getByText(w.ai.noRecent)).toBeVisible();
      if (!first.data.available) {
        // Without nr beside the server only "off" can be chosen, and the page says why.
        await expect(ai.getByText(w.ai.unavailableFiles)).toBeVisible();
        await expect(ai.getByRole("radio", { name: new RegExp(w.ai.levels.read) })).toBeDisabled();
        return;
      }
      await ai.getByRole("radio", { name: new RegExp(w.ai.levels.read) }).check();
      await ai.getByRole("button", { name: w.ai.apply }).click();
      await expect(page.getByRole("status")).toContainText(w.ai.changed);
      const after = await fetch(`${server.url}/api/v1/system/ai`, { headers: { "X-NR-Settings": "1" } }).then((r) => r.json());
      expect(after.data.mode).toBe("read");
      await expect(ai.getByText(fill(w.ai.instructionText, { cli: after.data.cli }))).toBeVisible();
      // The MCP client configuration names this server's own nr, and its button copies exactly it.
      const mcp = JSON.stringify({ mcpServers: { norrin: { command: after.data.cli, args: ["mcp"] } } }, null, 2);
      await expect(ai.locator("pre")).toHaveText(mcp);
      await page.context().grantPermissions(["clipboard-read", "clipboard-write"]);
      await ai.getByRole("button", { name: w.ai.mcpCopy }).click();
      await expect(page.getByRole("status")).toContainText(w.ai.mcpCopied);
      expect(await page.evaluate(() => navigator.clipboard.readText())).toBe(mcp);
      await expect(ai.getByRole("button", { name: w.ai.apply })).toBeDisabled();
    });
  }

  test.describe("under a name of the network", () => {
    test.use({ serverEnv: { APP_ALLOWED_HOSTS: "norrin.test" } });
    test("AI access is not offered to a page opened under another address", async ({ page, server }) => {
      // The same server reached under a name that is not a loopback address.
      const url = server.url.replace("127.0.0.1", "norrin.test");
      await open(page, url, { locale: "en", hash: "settings" });
      const ai = page.getByRole("region", { name: settingsEn.ai.title });
      await expect(ai.getByText(settingsEn.ai.localOnly)).toBeVisible();
      await expect(ai.getByRole("radio")).toHaveCount(0);
      await expect(page.getByRole("region", { name: settingsEn.network.title })).toBeVisible();
    });
  });

  test("on a phone the settings fit the screen", async ({ page, server }) => {
    await page.setViewportSize({ width: 390, height: 844 });
    await open(page, server.url, { locale: "en", hash: "settings" });
    await expect(page.getByRole("list", { name: "Catalogue colours" }).getByRole("listitem").first()).toBeVisible();
    const overflow = await page.evaluate(() => document.documentElement.scrollWidth - document.documentElement.clientWidth);
    expect(overflow).toBeLessThanOrEqual(0);
  });
});
