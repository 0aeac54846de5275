import { test, expect, open } from "./fixtures";
import { seedFilament } from "./seed";

const words = {
  "zh-CN": {
    search: "搜索耗材",
    open: "拆封一卷",
    deplete: "用完一卷",
    addBatch: "补充采购",
    quantity: "数量（卷）",
    unitPrice: "单价",
    save: "保存",
    newSpec: "新增耗材",
    custom: "自定义",
    brand: "品牌",
    material: "材质",
    colorName: "颜色名称",
    hex: "色值",
    family: "色系",
    add: "添加",
    edit: "编辑规格",
    select: "批量操作",
    markUsedUp: "标记用完",
    delete: "删除",
    table: "表格",
    ledger: "采购记录",
    opened: "已拆封一卷",
    noStock: "当前规格没有可拆封的未拆封库存",
    hexInvalid: "请输入 # 加 6 位十六进制，例如 #1A2B3C",
    showDepleted: "显示已用完",
    subtotal: /小计 ¥\d/,
  },
  en: {
    search: "Search filament",
    open: "Open one",
    deplete: "Use up one",
    addBatch: "Add purchase",
    quantity: "Spools",
    unitPrice: "Unit price",
    save: "Save",
    newSpec: "New filament",
    custom: "Custom",
    brand: "Brand",
    material: "Material",
    colorName: "Colour name",
    hex: "Hex",
    family: "Colour family",
    add: "Add",
    edit: "Edit spec",
    select: "Select",
    markUsedUp: "Mark used up",
    delete: "Delete",
    table: "Table",
    ledger: "Purchases",
    opened: "Opened a spool",
    noStock: "当前规格没有可拆封的未拆封库存",
    hexInvalid: "Enter # and 6 hex digits, e.g. #1A2B3C",
    showDepleted: "Show used up",
    subtotal: /Subtotal \$\d/,
  },
};

for (const locale of ["zh-CN", "en"] as const) {
  const w = words[locale];
  test(`library: browse, open a spool, add a purchase, create and edit a spec (${locale})`, async ({ page, server, watch }) => {
    await seedFilament(server);
    await open(page, server.url, { locale });
    const cards = page.getByTestId("spec-card");
    await expect(cards).toHaveCount(7);

    // Search narrows the wall as you type.
    await page.getByRole("searchbox", { name: w.search }).fill("pla matte");
    await expect(cards).toHaveCount(2);
    await page.getByRole("searchbox", { name: w.search }).fill("");

    // The detail panel: open one spool, first in first out, counts from the new snapshot.
    await page.getByRole("button", { name: "Jade White", exact: true }).click();
    const detail = page.getByTestId("spec-detail");
    await expect(detail.getByRole("heading", { name: "Jade White" })).toBeVisible();
    await detail.getByRole("button", { name: w.open }).click();
    await expect(page.getByRole("status")).toContainText(w.opened);
    const snap1 = await server.api<{ batches: Array<{ spec_id: number; opened_count: number }>; specs: Array<{ id: number; color_name: string }> }>("GET", "/spoolery/snapshot");
    const jade = snap1.specs.find((s) => s.color_name === "Jade White")!.id;
    expect(snap1.batches.filter((b) => b.spec_id === jade).reduce((n, b) => n + b.opened_count, 0)).toBe(2);

    // A purchase added from the panel.
    await detail.getByRole("button", { name: w.addBatch }).click();
    const dialog = page.getByRole("dialog");
    await dialog.getByLabel(w.quantity).fill("3");
    await dialog.getByLabel(w.unitPrice, { exact: true }).fill("52.5");
    await dialog.getByRole("button", { name: w.save }).click();
    await expect(dialog).toBeHidden();
    await expect(detail.getByTestId("batch")).toHaveCount(3);

    // A custom spec: the form refuses a bad hex before sending, then creates.
    await page.getByRole("button", { name: w.newSpec }).first().click();
    const form = page.getByRole("dialog");
    await form.getByRole("button", { name: w.custom }).click();
    await form.getByLabel(w.brand, { exact: true }).fill("Kexcelled");
    await form.getByLabel(w.material, { exact: true }).fill("PLA");
    await form.getByLabel(w.colorName).fill("Sakura Pink");
    await form.getByRole("textbox", { name: w.hex }).fill("#F9A8D");
    await form.getByLabel(w.family).selectOption("粉色");
    await form.getByRole("button", { name: w.add, exact: true }).click();
    await expect(form.getByText(w.hexInvalid)).toBeVisible();
    await form.getByRole("textbox", { name: w.hex }).fill("#f9a8d4");
    await form.getByRole("button", { name: w.add, exact: true }).click();
    await expect(form).toBeHidden();
    await expect(cards).toHaveCount(8);
    await expect(detail.getByRole("heading", { name: "Sakura Pink" })).toBeVisible();
    const snap2 = await server.api<{ specs: Array<{ color_name: string; color_hex: string; color_family: string }> }>("GET", "/spoolery/snapshot");
    expect(snap2.specs[0]).toMatchObject({ color_name: "Sakura Pink", color_hex: "#F9A8D4", color_family: "粉色" });

    // Editing the spec.
    await detail.getByRole("button", { name: w.edit }).click();
    await page.getByRole("dialog").getByLabel(w.colorName).fill("Sakura");
    await page.getByRole("dialog").getByRole("button", { name: w.save }).click();
    await expect(detail.getByRole("heading", { name: "Sakura", exact: true })).toBeVisible();

    // A change refused by the server shows its words and leaves the data as it was: another
    // client opened the last sealed spool behind this page's back.
    watch.allow(/open-spool|status of 409/);
    const transparent = snap1.specs.find((s) => s.color_name === "Transparent")!.id;
    await server.api("POST", `/specs/${transparent}/open-spool`);
    await page.getByRole("button", { name: "Transparent", exact: true }).click();
    await detail.getByRole("button", { name: w.open }).click();
    await expect(page.getByRole("status")).toContainText(w.noStock);
    await expect(detail.getByRole("heading", { name: "Transparent" })).toBeVisible();
  });

  test(`library: many at once, table and purchase ledger (${locale})`, async ({ page, server }) => {
    await seedFilament(server);
    await open(page, server.url, { locale });
    const cards = page.getByTestId("spec-card");
    await expect(cards).toHaveCount(7);
    await page.getByRole("button", { name: w.select, exact: true }).click();
    await cards.filter({ hasText: "Solid Blue" }).getByRole("checkbox").check();
    await cards.filter({ hasText: "Forest Green" }).getByRole("checkbox").check();
    await page.getByRole("region").getByRole("button", { name: w.markUsedUp }).click();
    await page.getByRole("dialog").getByRole("button", { name: w.markUsedUp }).click();
    // Used-up specs leave the wall unless asked for; the selection ends with the action.
    await expect(cards).toHaveCount(5);
    await page.getByRole("button", { name: w.select, exact: true }).click();
    await cards.filter({ hasText: "Charcoal" }).getByRole("checkbox").check();
    await page.getByRole("region").getByRole("button", { name: w.delete }).click();
    await page.getByRole("dialog").getByRole("button", { name: w.delete }).click();
    await expect(cards).toHaveCount(4);
    const snap = await server.api<{ specs: Array<{ color_name: string }> }>("GET", "/spoolery/snapshot");
    expect(snap.specs.map((s) => s.color_name)).not.toContain("Charcoal");
    expect(snap.specs).toHaveLength(6);

    await page.getByRole("button", { name: w.table }).click();
    await expect(page.getByRole("table").getByRole("row")).toHaveCount(5);
    await page.getByRole("button", { name: w.ledger }).click();
    await expect(page).toHaveURL(/#\/purchases$/);
    await expect(page.getByText(w.subtotal).first()).toBeVisible();
  });
}

for (const { locale, query, search, pick, add } of [
  { locale: "zh-CN" as const, query: "PLA 哑光 黑", search: "搜索色库", pick: /已选/, add: "添加" },
  { locale: "en" as const, query: "bambu pla matte black", search: "Search the catalogue", pick: /Picked/, add: "Add" },
]) {
  test(`library: a new spec from a catalogue colour (${locale})`, async ({ page, server }) => {
    await open(page, server.url, { locale });
    await page.getByRole("button", { name: words[locale].newSpec }).first().click();
    const form = page.getByRole("dialog");
    await form.getByLabel(search).fill(query);
    const hits = form.getByRole("list", { name: search }).getByRole("button");
    await expect(hits.first()).toBeVisible();
    const name = (await hits.first().locator("span span").first().textContent())!;
    await hits.first().click();
    await expect(form.getByText(pick)).toBeVisible();
    await form.getByRole("button", { name: add, exact: true }).click();
    await expect(form).toBeHidden();
    const snap = await server.api<{ specs: Array<{ brand: string; material: string; color_name: string; color_appearance: string; color_family: string }>; batches: Array<{ quantity: number; unopened_count: number }> }>("GET", "/spoolery/snapshot");
    expect(snap.specs).toHaveLength(1);
    expect(snap.specs[0]).toMatchObject({ brand: "Bambu Lab", material: "PLA", color_name: name, color_appearance: "matte", color_family: "黑色" });
    expect(snap.batches[0]).toMatchObject({ quantity: 1, unopened_count: 1 });
    await expect(page.getByTestId("spec-card")).toHaveCount(1);
  });
}

test("library: a long shelf renders a first screenful, the rest as it scrolls, and many-at-once covers all", async ({ page, server }) => {
  const total = 150;
  for (let i = 0; i < total; i++) {
    await server.api("POST", "/specs", { brand: "Bambu Lab", material: "PLA", color_name: `色 ${String(i).padStart(3, "0")}`, color_hex: "#3366CC", color_family: "蓝色", quantity: 1 });
  }
  await open(page, server.url, { locale: "zh-CN" });
  const cards = page.getByTestId("spec-card");
  await expect(cards.first()).toBeVisible();
  const first = await cards.count();
  expect(first).toBeGreaterThan(0);
  expect(first).toBeLessThan(total);
  await expect(async () => {
    await page.mouse.wheel(0, 4000);
    expect(await cards.count()).toBe(total);
  }).toPass();

  // Selecting all takes every filtered spec, rendered or not.
  await page.reload();
  await page.getByRole("button", { name: words["zh-CN"].select }).click();
  await page.getByRole("button", { name: /全选/ }).click();
  await expect(page.getByText(new RegExp(`已选 ${total}`))).toBeVisible();
});
