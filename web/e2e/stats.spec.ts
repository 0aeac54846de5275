import { test, expect, open } from "./fixtures";
import { seedFilament } from "./seed";

for (const { locale, w } of [
  { locale: "zh-CN" as const, w: { held: "在库耗材", colors: "在库颜色", materials: "在库材质", spent: "累计花费", heldValue: "15 卷", money: "¥943.00", unpriced: "1 个批次未填价格，未计入", family: "白色 · 6 卷 · 40%", ai: "AI 助手能做什么" } },
  { locale: "en" as const, w: { held: "Spools in stock", colors: "Colours in stock", materials: "Materials in stock", spent: "Total spent", heldValue: "15", money: "$943.00", unpriced: "Not counted: 1 without a price", family: "White · 6 · 40%", ai: "What an AI assistant can do" } },
]) {
  test(`statistics from the filament snapshot (${locale})`, async ({ page, server }) => {
    await seedFilament(server);
    await open(page, server.url, { locale, hash: "stats" });
    const tile = (label: string) => page.locator("div", { has: page.getByText(label, { exact: true }) }).last();
    await expect(tile(w.held)).toContainText(w.heldValue);
    await expect(tile(w.colors)).toContainText("7");
    await expect(tile(w.materials)).toContainText("2");
    await expect(tile(w.spent)).toContainText(w.money);
    await expect(tile(w.spent)).toContainText(w.unpriced);
    await expect(page.getByText(w.family)).toBeVisible();

    // A change elsewhere shows up here: using up the last Forest Green spool drops a colour.
    const snap = await server.api<{ specs: Array<{ id: number; color_name: string }> }>("GET", "/spoolery/snapshot");
    await server.api("POST", `/specs/${snap.specs.find((x) => x.color_name === "Forest Green")!.id}/deplete-spool`);
    await page.reload();
    await expect(tile(w.colors)).toContainText("6");
  });

  test(`AI example cards in settings, with their pictures (${locale})`, async ({ page, server }) => {
    await open(page, server.url, { locale, hash: "settings" });
    await expect(page.getByRole("heading", { name: w.ai })).toBeVisible();
    const cards = page.getByTestId("ai-example");
    await expect(cards).toHaveCount(3);
    for (const img of await cards.locator("img").all()) {
      await img.scrollIntoViewIfNeeded();
      await expect.poll(() => img.evaluate((el: HTMLImageElement) => el.complete && el.naturalWidth)).toBeGreaterThan(0);
    }
  });
}
