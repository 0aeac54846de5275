import type { Page } from "@playwright/test";
import { test, expect, open, type Server } from "./fixtures";

interface Item {
  id: number;
  name: string;
  spec_size: string;
  quantity: number;
}
interface Snapshot {
  items: Item[];
  batches: { item_id: number; quantity: number; total_price: number | null }[];
  stock_events: { id: number; item_id: number; undone_at: string; can_undo: boolean }[];
}

const item = (over: Record<string, unknown>) => ({
  category: "螺丝与紧固件",
  name: "内六角杯头螺丝",
  spec_size: "M3×10",
  material_finish: "304不锈钢",
  unit: "颗",
  quantity: 100,
  low_stock_threshold: 20,
  location: "A1",
  purchase_url: "",
  notes: "",
  ...over,
});

async function addItem(server: Server, over: Record<string, unknown>): Promise<number> {
  const r = await server.api<{ created_item_id: number }>("POST", "/accessories", item(over));
  return r.created_item_id;
}

const snapshot = (server: Server) => server.api<Snapshot>("GET", "/accessories/snapshot");
const row = (page: Page, name: string) => page.getByRole("row").filter({ has: page.getByRole("button", { name: new RegExp(name) }) });

const words = {
  "zh-CN": {
    tab: "配件库",
    add: "新增配件",
    name: "名称",
    size: "规格",
    quantity: "当前库存",
    threshold: "低库存提醒",
    record: "同时记一笔采购",
    price: "总价",
    submit: "添加",
    created: "已添加 热熔螺母",
    open: "查看详情：热熔螺母",
    minus: "减少 1 颗：热熔螺母",
    undo: "撤销",
    amount: "数量",
    stocktake: "盘点",
    counted: "盘点完成：热熔螺母 现为 37 颗",
    restock: "补货",
    restockSubmit: "入库",
    spending: "累计花费",
    kinds: "有货种类",
    history: "库存变动",
    close: "关闭详情",
    figures: "配件概况",
    editPurchase: "编辑采购记录",
    deletePurchase: "删除采购记录",
    purchaseDeleted: "已删除采购记录",
    save: "保存",
    purchaseSaved: "已保存采购记录",
    remove: "删除",
    removeTitle: "删除配件",
    removed: "已删除 1 种配件",
  },
  en: {
    tab: "Accessories",
    add: "Add accessory",
    name: "Name",
    size: "Size",
    quantity: "In stock now",
    threshold: "Low-stock alert",
    record: "Also record a purchase",
    price: "Total price",
    submit: "Add",
    created: "Added 热熔螺母",
    open: "Show details of 热熔螺母",
    minus: "Take 1 颗 of 热熔螺母",
    undo: "Undo",
    amount: "Amount",
    stocktake: "Stocktake",
    counted: "Counted: 热熔螺母 is now 37 颗",
    restock: "Restock",
    restockSubmit: "Add to stock",
    spending: "Total spent",
    kinds: "Kinds in stock",
    history: "Stock changes",
    close: "Close details",
    figures: "Accessory overview",
    editPurchase: "Edit purchase",
    deletePurchase: "Delete purchase",
    purchaseDeleted: "Purchase deleted",
    save: "Save",
    purchaseSaved: "Purchase saved",
    remove: "Delete",
    removeTitle: "Delete accessory",
    removed: "Deleted 1 accessory",
  },
};

// Each language, theme and width is driven through the whole main path at least twice.
const mainPath = [
  { locale: "zh-CN", theme: "light", width: 1440 },
  { locale: "en", theme: "dark", width: 1440 },
  { locale: "zh-CN", theme: "dark", width: 390 },
  { locale: "en", theme: "light", width: 390 },
] as const;

test.describe("accessories", () => {
  for (const { locale, theme, width } of mainPath) {
    const w = words[locale];
    test(`create with a first purchase, issue, undo, stocktake, restock, edit and delete a purchase, delete the item (${locale}, ${theme}, ${width} px)`, async ({ page, server }) => {
      test.slow(); // a long path through the whole screen
      await page.setViewportSize({ width, height: width < 640 ? 844 : 900 });
      await open(page, server.url, { locale, theme, hash: "accessories" });
      await expect(page.locator("html")).toHaveAttribute("data-theme", theme);
      // On a phone the toolbar's button gives way to the floating one; either opens the form.
      await page.getByRole("button", { name: w.add }).filter({ visible: true }).first().click();
      const form = page.getByRole("dialog", { name: w.add });
      await form.getByLabel(w.name, { exact: true }).fill("热熔螺母");
      await form.getByLabel(w.size, { exact: true }).fill("M3×5");
      await form.getByLabel(w.quantity).fill("40");
      await form.getByLabel(w.threshold).fill("10");
      await form.getByLabel(w.record).check();
      await form.getByLabel(w.price).fill("12.50");
      await form.getByRole("button", { name: w.submit, exact: true }).click();
      await expect(page.getByRole("status")).toContainText(w.created);

      // The new item opens beside the list (over it on a phone); its first purchase counts 40
      // and does not add stock.
      const panel = page.getByRole("complementary");
      await expect(panel.getByRole("heading", { name: "热熔螺母" })).toBeVisible();
      if (width < 640) expect((await panel.boundingBox())!.width).toBe(width);
      let snap = await snapshot(server);
      expect(snap.items).toHaveLength(1);
      expect(snap.items[0].quantity).toBe(40);
      expect(snap.batches).toEqual([expect.objectContaining({ quantity: 40, total_price: 12.5 })]);
      await panel.getByRole("button", { name: w.close }).click();
      await expect(panel).toHaveCount(0);
      await expect(page.getByRole("region", { name: w.figures })).toContainText(locale === "en" ? "$12.50" : "¥12.50");

      // Quick minus on the row is a delta of −1 whose notice offers the undo.
      await page.getByRole("button", { name: w.minus }).click();
      const notice = page.getByRole("status").filter({ hasText: w.undo });
      await expect(notice).toBeVisible();
      await expect.poll(async () => (await snapshot(server)).items[0].quantity).toBe(39);
      await notice.getByRole("button", { name: w.undo }).click();
      await expect.poll(async () => (await snapshot(server)).items[0].quantity).toBe(40);
      snap = await snapshot(server);
      expect(snap.stock_events[0].undone_at).not.toBe("");

      // Stocktake sets the counted number.
      await page.getByRole("button", { name: w.open }).click();
      await panel.getByLabel(w.amount).fill("37");
      await panel.getByRole("button", { name: w.stocktake }).click();
      await expect(page.getByRole("status")).toContainText(w.counted);
      await expect(panel.getByText("37", { exact: true })).toBeVisible();

      // Restock is a purchase that adds to the count.
      await panel.getByRole("button", { name: w.restock }).click();
      const restock = page.getByRole("dialog");
      await restock.getByRole("textbox").first().fill("10");
      await restock.getByRole("button", { name: w.restockSubmit }).click();
      await expect.poll(async () => (await snapshot(server)).items[0].quantity).toBe(47);
      snap = await snapshot(server);
      expect(snap.batches).toHaveLength(2);

      // Editing a purchase changes what was spent, never the count.
      await panel.getByRole("button", { name: w.editPurchase }).first().click();
      const edit = page.getByRole("dialog", { name: w.editPurchase });
      await edit.getByLabel(w.price).fill("3");
      await edit.getByRole("button", { name: w.save, exact: true }).click();
      await expect(page.getByRole("status")).toContainText(w.purchaseSaved);
      snap = await snapshot(server);
      expect(snap.items[0].quantity).toBe(47);
      expect(snap.batches.map((b) => b.total_price).sort()).toEqual([12.5, 3]);

      // Deleting a purchase takes it out of the spending, not out of the stock.
      await panel.getByRole("button", { name: w.deletePurchase }).first().click();
      await page.getByRole("dialog", { name: w.deletePurchase }).getByRole("button", { name: w.remove, exact: true }).click();
      await expect(page.getByRole("status")).toContainText(w.purchaseDeleted);
      snap = await snapshot(server);
      expect(snap.items[0].quantity).toBe(47);
      expect(snap.batches).toHaveLength(1);

      // The history lists the undone issue struck through and the stocktake.
      const history = panel.getByRole("list").filter({ has: page.getByText("40 → 39") });
      await expect(history.locator("li").nth(1)).toHaveAttribute("data-undone", "true");

      // Deleting the item takes its purchases; the stock history stays, no longer undoable.
      await panel.getByRole("button", { name: w.remove, exact: true }).click();
      await page.getByRole("dialog", { name: w.removeTitle }).getByRole("button", { name: w.remove, exact: true }).click();
      await expect(page.getByRole("status")).toContainText(w.removed);
      await expect(panel).toHaveCount(0);
      snap = await snapshot(server);
      expect(snap.items).toEqual([]);
      expect(snap.batches).toEqual([]);
      expect(snap.stock_events.length).toBeGreaterThan(0);
      expect(snap.stock_events.every((e) => !e.can_undo)).toBe(true);
      const overflow = await page.evaluate(() => document.documentElement.scrollWidth - document.documentElement.clientWidth);
      expect(overflow).toBeLessThanOrEqual(0);
    });
  }

  test("an undo after a later change is refused with the server's message", async ({ page, server, watch }) => {
    watch.allow(/\/accessories\/events\/\d+\/undo/);
    const id = await addItem(server, { quantity: 10 });
    await open(page, server.url, { locale: "zh-CN", hash: "accessories" });
    await row(page, "查看详情：内六角杯头螺丝").getByRole("button", { name: "增加 1 颗：内六角杯头螺丝" }).click();
    const notice = page.getByRole("status").filter({ hasText: "撤销" });
    await expect(notice).toBeVisible();
    // Another client records a purchase, which ends the undo window.
    await server.api("POST", "/accessories/batches", { item_id: id, quantity: 5 });
    await notice.getByRole("button", { name: "撤销" }).click();
    await expect(page.getByRole("status")).toContainText("库存已发生变化或操作已撤销，请刷新后查看");
    expect((await snapshot(server)).items[0].quantity).toBe(16);
  });

  test("purchase links open only for http(s) addresses, in a new tab without opener", async ({ page, server }) => {
    await addItem(server, { name: "安全链接", purchase_url: "https://shop.example/item/1" });
    await addItem(server, { name: "脚本链接", purchase_url: "javascript:alert(1)" });
    await open(page, server.url, { locale: "zh-CN", hash: "accessories" });
    await page.getByRole("button", { name: "查看详情：安全链接" }).click();
    const link = page.getByRole("complementary").getByRole("link", { name: "https://shop.example/item/1" });
    await expect(link).toHaveAttribute("target", "_blank");
    await expect(link).toHaveAttribute("rel", "noopener noreferrer");
    await page.getByRole("button", { name: "查看详情：脚本链接" }).click();
    const panel = page.getByRole("complementary");
    await expect(panel.getByText("javascript:alert(1)")).toBeVisible();
    await expect(panel.getByRole("link")).toHaveCount(0);
  });

  test("text from the server is shown as written, never run as markup", async ({ page, server }) => {
    const name = `<img src="/x.png" onerror="window.__injected=1"><b>加粗</b>`;
    const notes = "<script>window.__injected=2</script>";
    await addItem(server, { name, notes, location: "<i>B2</i>" });
    await open(page, server.url, { locale: "zh-CN", hash: "accessories" });
    await page.getByRole("button", { name: `查看详情：${name}` }).click();
    const panel = page.getByRole("complementary");
    await expect(panel.getByText(name).first()).toBeVisible();
    await expect(panel.getByText(notes)).toBeVisible();
    await expect(panel.getByText("<i>B2</i>")).toBeVisible();
    await expect(page.locator('img[src="/x.png"], b:text("加粗"), i:text("B2")')).toHaveCount(0);
    expect(await page.evaluate(() => (window as { __injected?: number }).__injected)).toBeUndefined();
  });

  test("grouping, filters and deleting several items", async ({ page, server }) => {
    await addItem(server, { spec_size: "M3×6", location: "A1", quantity: 0 });
    await addItem(server, { spec_size: "M4×10", location: "B2", quantity: 5, low_stock_threshold: 10 });
    await addItem(server, { name: "608ZZ 轴承", category: "轴承与机械件", spec_size: "8×22×7", location: "B2", quantity: 8, low_stock_threshold: 0 });
    await open(page, server.url, { locale: "zh-CN", hash: "accessories" });
    const figures = page.getByRole("region", { name: "配件概况" });
    await expect(figures).toContainText("有货种类2");
    await expect(figures).toContainText("库存偏低1");
    await expect(figures).toContainText("已缺货1");

    await page.getByLabel("分组").selectOption("size");
    await expect(page.getByRole("heading", { level: 3 })).toHaveText([/^8×22×7\s*1$/, /^M3\s*1$/, /^M4\s*1$/]);
    await page.getByLabel("分组").selectOption("none");
    await page.getByLabel("状态").selectOption("low");
    await expect(page.getByRole("row")).toHaveCount(2);
    await page.getByLabel("状态").selectOption("all");
    await page.getByRole("searchbox", { name: "搜索配件" }).fill("轴承");
    await expect(page.getByRole("row")).toHaveCount(2);
    await page.getByRole("searchbox", { name: "搜索配件" }).fill("");

    await page.getByRole("button", { name: "多选" }).click();
    await page.getByLabel("选择 608ZZ 轴承").check();
    await page.getByLabel("全选").check();
    await expect(page.getByText("已选 3 项")).toBeVisible();
    await page.getByLabel("选择 608ZZ 轴承").uncheck();
    await page.getByRole("button", { name: "删除所选" }).click();
    await page.getByRole("dialog", { name: "删除配件" }).getByRole("button", { name: "删除" }).click();
    await expect(page.getByRole("status")).toContainText("已删除 2 种配件");
    const snap = await snapshot(server);
    expect(snap.items.map((i) => i.name)).toEqual(["608ZZ 轴承"]);
  });

  test("a server without stock history: the history is hidden and a newer server is asked for", async ({ page, server }) => {
    await addItem(server, { quantity: 10 });
    // An older server answers the snapshot without the events list.
    await page.route("**/api/v1/accessories/**", async (route) => {
      const res = await route.fetch();
      const env = await res.json();
      if (env.data && typeof env.data === "object") delete (env.data.snapshot ?? env.data).stock_events;
      await route.fulfill({ response: res, json: env });
    });
    await open(page, server.url, { locale: "en", hash: "accessories" });
    await page.getByRole("button", { name: "Show details of 内六角杯头螺丝" }).click();
    const panel = page.getByRole("complementary");
    await expect(panel.getByText("This server version has no stock history. Update the server to see it.")).toBeVisible();
    // Quick changes still work; the notice then offers the undo as the server allows.
    await panel.getByRole("button", { name: "Add 1 颗 of 内六角杯头螺丝" }).click();
    await expect.poll(async () => (await snapshot(server)).items[0].quantity).toBe(11);
    await expect(panel.getByRole("list").filter({ hasText: "→" })).toHaveCount(0);
    await page.getByRole("button", { name: "Close details" }).click();
    await page.getByRole("button", { name: "Stock history" }).click();
    await expect(page.getByRole("dialog", { name: "Stock history" })).toContainText("This server version has no stock history.");
  });

  test("the spending tile opens spending by category and location, and what was taken out", async ({ page, server }) => {
    const screws = await addItem(server, { quantity: 50, location: "A1", record_purchase: true, total_price: 10 });
    const magnets = await addItem(server, { name: "圆形磁铁", category: "磁铁", spec_size: "6×3", unit: "个", quantity: 20, location: "B2", record_purchase: true, total_price: 5.5 });
    const plan = await server.api("POST", "/accessories/boxes/preview", {
      name: "内六角杯头螺丝", category: "螺丝与紧固件", material_finish: "", unit: "颗", location: "A1",
      lines: "M3×10 10", total_price: "3.20", purchase_date: "2026-12-01", channel: "",
    });
    await server.api("POST", "/accessories/boxes/commit", plan);
    // Counted: the issue of 3 screws. Not counted: an undone issue, a stocktake and an increase.
    await server.api("POST", `/accessories/${screws}/adjust-stock`, { mode: "delta", delta: -3 });
    const undone = await server.api<{ adjustment_id: number }>("POST", `/accessories/${magnets}/adjust-stock`, { mode: "delta", delta: -2 });
    await server.api("POST", `/accessories/events/${undone.adjustment_id}/undo`);
    await server.api("POST", `/accessories/${screws}/adjust-stock`, { mode: "set", quantity: 40 });
    await server.api("POST", `/accessories/${magnets}/adjust-stock`, { mode: "delta", delta: 5 });

    await open(page, server.url, { locale: "zh-CN", hash: "accessories" });
    await page.getByRole("button", { name: "累计花费 ¥18.70" }).click();
    const dialog = page.getByRole("dialog", { name: "花费与领用" });
    await expect(dialog.getByRole("list", { name: "按分类" }).getByRole("listitem")).toHaveText([/^螺丝与紧固件\s*¥13\.20$/, /^磁铁\s*¥5\.50$/]);
    await expect(dialog.getByRole("list", { name: "按位置" }).getByRole("listitem")).toHaveText([/^A1\s*¥13\.20$/, /^B2\s*¥5\.50$/]);
    await expect(dialog).toContainText("共领用 1 次");
    await expect(dialog.getByRole("list", { name: "领用" }).getByRole("listitem")).toHaveText([/^内六角杯头螺丝 · M3×10\s*3 颗$/]);
  });

  test("a failed load says so and retries", async ({ page, server, watch }) => {
    watch.allow(/accessories\/snapshot/);
    let fail = true;
    await page.route("**/api/v1/accessories/snapshot", (route) => (fail ? route.fulfill({ status: 500, contentType: "application/json", body: '{"code":50001,"message":"数据库不可用"}' }) : route.continue()));
    await open(page, server.url, { locale: "zh-CN", hash: "accessories" });
    await expect(page.getByText("无法读取配件库，请检查服务连接及后端版本。")).toBeVisible({ timeout: 10_000 });
    await expect(page.getByText("数据库不可用")).toBeVisible();
    fail = false;
    await page.getByRole("button", { name: "重试" }).click();
    await expect(page.getByText("还没有配件")).toBeVisible();
  });

  test("on a phone the rows stack, nothing scrolls sideways and the detail is a sheet", async ({ page, server }) => {
    await page.setViewportSize({ width: 390, height: 844 });
    await addItem(server, { name: "一个名字很长很长的配件，用来检查手机上的换行与截断", spec_size: "M2.5×12", location: "工具柜第二层左侧抽屉" });
    await open(page, server.url, { locale: "en", hash: "accessories" });
    const overflow = await page.evaluate(() => document.documentElement.scrollWidth - document.documentElement.clientWidth);
    expect(overflow).toBeLessThanOrEqual(0);
    const plus = page.getByRole("button", { name: /^Add 1 颗 of/ });
    const box = await plus.boundingBox();
    expect(box!.height).toBeGreaterThanOrEqual(44);
    await plus.click();
    await expect.poll(async () => (await snapshot(server)).items[0].quantity).toBe(101);
    await page.getByRole("button", { name: /^Show details of/ }).click();
    const panel = page.getByRole("complementary");
    await expect(panel).toBeVisible();
    const p = await panel.boundingBox();
    expect(p!.width).toBe(390);
    await panel.getByRole("button", { name: "Close details" }).click();
    await expect(panel).toHaveCount(0);
  });
});
