// Parts of the client whose code loads apart: if it does not arrive, the part says so in its
// place and offers a retry, the rest of the page stays usable, and once the code can be fetched
// again the retry brings the part up without a reload.
import { type Page } from "@playwright/test";
import { test, expect, open } from "./fixtures";
import { seedFilament } from "./seed";

const notice = {
  "zh-CN": { text: "这部分界面未能加载，请检查与Norrin的连接后重试", retry: "重试" },
  en: { text: "This part of the page could not be loaded. Check the connection to Norrin and try again.", retry: "Try again" },
};

/** Fails every request for the chunk until the returned function lets them through. */
async function blockChunk(page: Page, name: string): Promise<() => void> {
  let down = true;
  await page.route(new RegExp(`/assets/${name}-[^/]*\\.js$`), (route) => (down ? route.abort("connectionrefused") : route.continue()));
  return () => {
    down = false;
  };
}

for (const { locale, stats, library, held } of [
  { locale: "zh-CN" as const, stats: "统计分析", library: "耗材库", held: "在库耗材" },
  { locale: "en" as const, stats: "Statistics", library: "Filament", held: "Spools in stock" },
]) {
  test(`a screen whose code fails to load shows a notice in its place, and its retry loads it (${locale})`, async ({ page, server, watch }) => {
    // The failed chunk requests and the browser's console lines about them are what this test makes.
    watch.allow(/\/assets\/StatsPage-[^/ ]*\.js/);
    await seedFilament(server);
    const unblock = await blockChunk(page, "StatsPage");
    await open(page, server.url, { locale });
    await expect(page.getByTestId("spec-card").first()).toBeVisible();

    const nav = page.getByRole("navigation");
    await nav.getByRole("link", { name: stats }).click();
    const alert = page.getByRole("alert").filter({ hasText: notice[locale].text });
    await expect(alert).toBeVisible();
    // Not a blank page: the tabs are still there and still work.
    await expect(nav.getByRole("link", { name: stats })).toHaveAttribute("aria-current", "page");
    await nav.getByRole("link", { name: library }).click();
    await expect(page.getByTestId("spec-card").first()).toBeVisible();
    await nav.getByRole("link", { name: stats }).click();
    await expect(alert).toBeVisible();

    unblock();
    await alert.getByRole("button", { name: notice[locale].retry }).click();
    await expect(page.getByText(held, { exact: true })).toBeVisible();
    await expect(alert).toHaveCount(0);
  });
}

test("the detail panel whose code fails to load shows a notice, and its retry opens the panel (en)", async ({ page, server, watch }) => {
  watch.allow(/\/assets\/DetailPanel-[^/ ]*\.js/);
  await seedFilament(server);
  const unblock = await blockChunk(page, "DetailPanel");
  await open(page, server.url, { locale: "en" });
  await page.getByRole("button", { name: "Jade White", exact: true }).click();
  const alert = page.getByRole("alert").filter({ hasText: notice.en.text });
  await expect(alert).toBeVisible();
  // The library and the tabs around the failed panel are untouched.
  await expect(page.getByTestId("spec-card")).toHaveCount(7);
  await expect(page.getByRole("navigation").getByRole("link", { name: "Statistics" })).toBeVisible();
  await expect(page.getByTestId("spec-detail")).toHaveCount(0);

  // Closing the notice puts the panel away; opening it again while the code is still away fails
  // the same way, and is not cached for good once it comes back.
  await alert.getByRole("button", { name: "Close" }).click();
  await expect(alert).toHaveCount(0);
  await page.getByRole("button", { name: "Jade White", exact: true }).click();
  await expect(alert).toBeVisible();

  unblock();
  await alert.getByRole("button", { name: notice.en.retry }).click();
  await expect(page.getByTestId("spec-detail").getByRole("heading", { name: "Jade White" })).toBeVisible();
  await expect(alert).toHaveCount(0);
});
