import { test, expect, open } from "./fixtures";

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
