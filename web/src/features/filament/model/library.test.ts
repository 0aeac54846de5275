import { describe, expect, it } from "vitest";
import type { FilamentSpec, PurchaseBatch, SpoolerySnapshot } from "../api/types";
import { buildRows, collator, emptyFilters, familyOrder, filterChoices, filterRows, groupRows, ledger, sortRows, type Filters } from "./library";
import { familyOf, families } from "../../../lib/family";

function spec(id: number, over: Partial<FilamentSpec> = {}): FilamentSpec {
  return { id, brand: "Bambu Lab", material: "PLA", series: "Basic", color_name: `C${id}`, official_code: "", color_hex: "#112233", color_family: "蓝色", color_appearance: "solid", nominal_weight_g: 1000, notes: "", created_at: "", updated_at: "", ...over };
}
let nextBatch = 1;
function batch(spec_id: number, u: number, o: number, d: number, over: Partial<PurchaseBatch> = {}): PurchaseBatch {
  return { id: nextBatch++, spec_id, purchase_date: "2026-01-01", channel: "", quantity: u + o + d, unit_price: null, currency: "CNY", packaging: "带盘装", unopened_count: u, opened_count: o, depleted_count: d, notes: "", created_at: "", updated_at: "", ...over };
}

const snap: SpoolerySnapshot = {
  specs: [
    spec(4, { color_name: "Jade White", color_family: "白色", brand: "Bambu Lab", color_appearance: "matte" }),
    spec(3, { color_name: "Red", material: "PETG", series: "", brand: "eSUN", color_family: "红色" }),
    spec(2, { color_name: "Black", material: "PLA", series: "Matte", color_family: "黑色", official_code: "11101" }),
    spec(1, { color_name: "Empty", color_family: "" }),
  ],
  batches: [
    batch(4, 2, 1, 0, { unit_price: 50, purchase_date: "2026-03-02" }),
    batch(4, 1, 0, 1, { unit_price: null, purchase_date: "2026-01-10" }),
    batch(3, 0, 0, 2, { unit_price: 40, purchase_date: "2026-03-01" }),
    batch(2, 3, 0, 0, { unit_price: 0, purchase_date: "" }),
  ],
  options: [],
};

describe("buildRows", () => {
  const rows = new Map(buildRows(snap).map((r) => [r.spec.id, r]));
  it.each([
    { id: 4, unopened: 3, opened: 1, depleted: 1, held: 4, spent: 150, last: "2026-03-02" },
    { id: 3, unopened: 0, opened: 0, depleted: 2, held: 0, spent: 80, last: "2026-03-01" },
    { id: 2, unopened: 3, opened: 0, depleted: 0, held: 3, spent: 0, last: "" },
    { id: 1, unopened: 0, opened: 0, depleted: 0, held: 0, spent: null, last: "" },
  ])("spec $id", ({ id, unopened, opened, depleted, held, spent, last }) => {
    const r = rows.get(id)!;
    expect([r.unopened, r.opened, r.depleted, r.held, r.spent, r.lastPurchase]).toEqual([unopened, opened, depleted, held, spent, last]);
  });
});

describe("filterRows", () => {
  const rows = buildRows(snap);
  const ids = (f: Partial<Filters>) => filterRows(rows, { ...emptyFilters, ...f }).map((r) => r.spec.id);
  it.each([
    { name: "hides used-up specs by default, keeps specs without batches", f: {}, ids: [4, 2, 1] },
    { name: "the switch shows used-up specs", f: { showDepleted: true }, ids: [4, 3, 2, 1] },
    { name: "used-up filter shows them without the switch", f: { stock: "depleted" as const }, ids: [3] },
    { name: "in stock", f: { stock: "in_stock" as const }, ids: [4, 2] },
    { name: "opened", f: { stock: "opened" as const }, ids: [4] },
    { name: "keyword matches across fields, every word", f: { keyword: "pla  MATTE" }, ids: [4, 2] },
    { name: "every word must match", f: { keyword: "petg matte" }, ids: [] },
    { name: "keyword matches the official code", f: { keyword: "11101" }, ids: [2] },
    { name: "keyword matches the finish in either language", f: { keyword: "哑光" }, ids: [4] },
    { name: "keyword matches the family", f: { keyword: "白色" }, ids: [4] },
    { name: "material", f: { material: "PETG", showDepleted: true }, ids: [3] },
    { name: "brand and series together", f: { brand: "Bambu Lab", series: "Basic" }, ids: [4, 1] },
    { name: "family", f: { family: "黑色" }, ids: [2] },
  ])("$name", ({ f, ids: want }) => {
    expect(ids(f)).toEqual(want);
  });
});

describe("sortRows and groupRows", () => {
  const rows = buildRows(snap);
  it.each([
    { key: "newest" as const, ids: [4, 3, 2, 1] },
    { key: "name" as const, ids: [2, 1, 4, 3] },
    { key: "stock_desc" as const, ids: [4, 2, 1, 3] },
    { key: "stock_asc" as const, ids: [1, 3, 2, 4] },
    { key: "recent_purchase" as const, ids: [4, 3, 2, 1] },
    { key: "brand" as const, ids: [2, 1, 4, 3] },
  ])("sort $key", ({ key, ids }) => {
    expect(sortRows(rows, key).map((r) => r.spec.id)).toEqual(ids);
  });
  it("knows every colour family in the collator's order", () => {
    expect(familyOrder).toEqual(families.map((f) => f.zh).sort(collator().compare));
  });
  it.each([
    // the known families by their rank, others (here a custom one) through the collator
    { families: ["蓝色", "白色", "", "红色"], groups: ["白色", "红色", "蓝色", ""] },
    { families: ["蓝色", "荧光", "白色"], groups: ["白色", "蓝色", "荧光"] },
  ])("groups by family $families", ({ families: given, groups }) => {
    const specs = given.map((color_family, i) => ({ ...snap.specs[0], id: 100 + i, color_family }));
    expect(groupRows(buildRows({ ...snap, specs, batches: [] }), "family").map((g) => g.key)).toEqual(groups);
  });
  it("groups with the empty label last", () => {
    expect(groupRows(rows, "series").map((g) => [g.key, g.rows.map((r) => r.spec.id)])).toEqual([
      ["Basic", [4, 1]],
      ["Matte", [2]],
      ["", [3]],
    ]);
  });
});

describe("ledger", () => {
  it("lists purchases newest first by month with subtotals; unknown prices add nothing", () => {
    const months = ledger(snap);
    expect(months.map((m) => [m.month, m.total, m.spools, m.entries.length])).toEqual([
      ["2026-03", 230, 5, 2],
      ["2026-01", null, 2, 1],
      ["", 0, 3, 1],
    ]);
  });
});

describe("filterChoices", () => {
  // Padded and repeated values, an empty family and an empty series: each value once, trimmed,
  // in first-seen order; the series narrow to the chosen material.
  const specs = [
    spec(1, { color_family: " 白色 ", material: "PLA", series: "Matte", brand: "Bambu Lab" }),
    spec(2, { color_family: "", material: "PETG", series: "HF", brand: " eSUN" }),
    spec(3, { color_family: "白色", material: "PLA ", series: "", brand: "Bambu Lab" }),
    spec(4, { color_family: "红色", material: "PLA", series: "Silk", brand: "eSUN" }),
  ];
  it.each([
    { material: "", series: ["Matte", "HF", "Silk"] },
    { material: "PLA", series: ["Matte", "Silk"] },
    { material: "PETG", series: ["HF"] },
    { material: "ABS", series: [] },
  ])("material '$material'", ({ material, series }) => {
    expect(filterChoices(specs, material)).toEqual({ family: ["白色", "红色"], material: ["PLA", "PETG"], series, brand: ["Bambu Lab", "eSUN"] });
  });
});

describe("familyOf", () => {
  it.each([
    ["#FFFFFF", "", "Jade White", "白色"],
    ["#000000", "", "", "黑色"],
    ["#8E8E8E", "", "", "灰色"],
    ["#C8102E", "", "", "红色"],
    ["#1F4E9C", "", "", "蓝色"],
    ["#3D6B35", "", "", "绿色"],
    ["#F97316", "", "", "橙色"],
    ["#FACC15", "", "", "黄色"],
    ["#9333EA", "", "", "紫色"],
    ["#F9A8D4", "", "", "粉色"],
    ["#6B3E1E", "", "", "棕色"],
    ["#F4A925", "silk", "Gold", "金色"],
    ["#D9EEF2", "transparent", "", "透明"],
    ["#3FA7D6", "multicolor", "", "多彩"],
    ["nonsense", "", "", "其他"],
  ])("%s %s %s → %s", (hex, appearance, name, family) => {
    expect(familyOf(hex, appearance, name)).toBe(family);
  });
});
