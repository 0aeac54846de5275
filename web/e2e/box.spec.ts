import { test, expect, open } from "./fixtures";

const words = {
  "zh-CN": { button: "整盒入库", preview: "预览", confirm: "确认入库", again: "重新预览", paste: "粘贴清单", list: "尺寸清单", restock: "补货", new: "新建", done: "已入库 6 种规格，共 300 颗", len: "25", back: "返回修改" },
  en: { button: "Import a box", preview: "Preview", confirm: "Confirm import", again: "Preview again", paste: "Paste a list", list: "Size list", restock: "Restock", new: "New", done: "Stocked 6 sizes, 300 pieces in all", len: "25", back: "Back" },
};

interface Item {
  id: number;
  spec_size: string;
  quantity: number;
}

async function seedScrew(server: { api<T>(m: string, p: string, b?: unknown): Promise<T> }): Promise<number> {
  const r = await server.api<{ created_item_id: number }>("POST", "/accessories", { category: "螺丝与紧固件", name: "内六角杯头螺丝", spec_size: "M3×10", unit: "颗", quantity: 20 });
  return r.created_item_id;
}

for (const locale of ["zh-CN", "en"] as const) {
  const w = words[locale];
  test(`box import: picked sizes, review before and after, commit (${locale})`, async ({ page, server }) => {
    const id = await seedScrew(server);
    await open(page, server.url, { locale, hash: "accessories" });
    await page.getByRole("button", { name: w.button }).click();
    const dialog = page.getByRole("dialog");
    await dialog.getByRole("button", { name: w.preview }).click();
    const rows = dialog.getByRole("row");
    await expect(rows).toHaveCount(7);
    const m310 = rows.filter({ hasText: "M3×10" });
    await expect(m310).toContainText("20");
    await expect(m310).toContainText("+50");
    await expect(m310).toContainText("70");
    await expect(m310).toContainText(w.restock);
    await expect(rows.filter({ hasText: "M3×6" })).toContainText(w.new);
    await dialog.getByRole("button", { name: w.confirm }).click();
    await expect(dialog).toBeHidden();
    await expect(page.getByRole("status")).toContainText(w.done);
    const snap = await server.api<{ items: Item[]; stock_boxes: unknown[] }>("GET", "/accessories/snapshot");
    expect(snap.items.find((i) => i.id === id)?.quantity).toBe(70);
    expect(snap.items).toHaveLength(6);
    expect(snap.stock_boxes).toHaveLength(1);
  });
}

test("box import: a stale plan asks for a fresh preview, then commits", async ({ page, server, watch }) => {
  watch.allow(/boxes\/commit|status of 409/);
  const id = await seedScrew(server);
  await open(page, server.url, { locale: "zh-CN", hash: "accessories" });
  const w = words["zh-CN"];
  await page.getByRole("button", { name: w.button }).click();
  const dialog = page.getByRole("dialog");
  await dialog.getByRole("button", { name: w.preview }).click();
  await expect(dialog.getByRole("row").filter({ hasText: "M3×10" })).toContainText("70");
  // Someone takes screws out between the preview and the commit.
  await server.api("POST", `/accessories/${id}/adjust-stock`, { mode: "delta", delta: -5 });
  await dialog.getByRole("button", { name: w.confirm }).click();
  await expect(dialog.getByRole("alert")).toContainText("入库冲突，请重新核对");
  await dialog.getByRole("button", { name: w.again }).click();
  await expect(dialog.getByRole("row").filter({ hasText: "M3×10" })).toContainText("65");
  await dialog.getByRole("button", { name: w.confirm }).click();
  await expect(dialog).toBeHidden();
  const snap = await server.api<{ items: Item[] }>("GET", "/accessories/snapshot");
  expect(snap.items.find((i) => i.id === id)?.quantity).toBe(65);
});

test("box import: a pasted list the server refuses is answered inline, keeping the text", async ({ page, server, watch }) => {
  watch.allow(/boxes\/preview|status of 400/);
  await open(page, server.url, { locale: "en", hash: "accessories" });
  const w = words.en;
  await page.getByRole("button", { name: w.button }).click();
  const dialog = page.getByRole("dialog");
  await dialog.getByRole("button", { name: w.paste }).click();
  await dialog.getByLabel(w.list).fill("M3×6 50\nnot a size");
  await dialog.getByRole("button", { name: w.preview }).click();
  await expect(dialog.getByRole("alert")).toContainText("请求参数校验不通过");
  await expect(dialog.getByLabel(w.list)).toHaveValue("M3×6 50\nnot a size");
  await dialog.getByLabel(w.list).fill("M3×6 50\nM3×8 30");
  await dialog.getByRole("button", { name: w.preview }).click();
  await expect(dialog.getByRole("row")).toHaveCount(3);
});
