import { describe, expect, it } from "vitest";
import type { AccessoryItem, AccessorySnapshot, BoxReceipt } from "./api/types";
import { en, zhCN } from "../../i18n/accessories";
import { categoryLabel } from "./components/forms";
import { filterItems, groupItems, keyFigures, ledger, sizeFamily, sortItems } from "./model";

const item = (id: number, over: Partial<AccessoryItem> = {}): AccessoryItem => ({
  id, category: "螺丝与紧固件", name: "内六角杯头螺丝", spec_size: "", material_finish: "", unit: "颗", quantity: 10,
  low_stock_threshold: 0, location: "", purchase_url: "", notes: "", created_at: "", updated_at: "", ...over,
});
const receipt = (id: string, date: string, itemIds: number[], cents: number | null): BoxReceipt => ({
  request_id: id,
  input: { name: `盒${id}`, category: "螺丝与紧固件", material_finish: "", unit: "颗", location: "C", lines: "", total_price: "", purchase_date: date, channel: "" },
  rows: itemIds.map((i) => ({ spec_size: `M3×${i}`, item_id: i, before: 0, quantity: 5, after: 5 })),
  total_qty: 5 * itemIds.length, total_cents: cents, revision: "",
});
const snap = (over: Partial<AccessorySnapshot>): AccessorySnapshot => ({ stock_events: [], stock_boxes: [], boxes: [], items: [], batches: [], ...over });

describe("key figures", () => {
  it("counts kinds in stock, low and out, and the spending", () => {
    const s = snap({
      items: [item(1, { quantity: 0 }), item(2, { quantity: 3, low_stock_threshold: 5 }), item(3)],
      batches: [{ id: 1, item_id: 3, purchase_date: "2026-01-01", channel: "", quantity: 10, total_price: 9.9, currency: "CNY", notes: "", created_at: "", updated_at: "" }],
      boxes: [receipt("A", "2026-02-01", [3], 100)],
    });
    expect(keyFigures(s)).toEqual({ kinds: 2, low: 1, out: 1, spending: 10.9 });
  });
});

describe("filters and sorting", () => {
  const items = [item(1, { name: "M3 螺母", location: "A1", quantity: 0 }), item(2, { name: "轴承", spec_size: "608ZZ", location: "B2" }), item(3, { name: "磁铁", notes: "冰箱贴用", quantity: 2, low_stock_threshold: 5 })];
  it.each([
    [{ query: "螺母", location: "", status: "all" as const }, [1]],
    [{ query: "608zz", location: "", status: "all" as const }, [2]],
    [{ query: "冰箱", location: "", status: "all" as const }, [3]],
    [{ query: "", location: "B2", status: "all" as const }, [2]],
    [{ query: "", location: "", status: "low" as const }, [3]],
    [{ query: "", location: "", status: "out" as const }, [1]],
    [{ query: "m3 a1", location: "", status: "all" as const }, [1]],
  ])("%j → %j", (f, ids) => {
    expect(filterItems(items, f).map((i) => i.id)).toEqual(ids);
  });
  it.each([
    // The stored preset and the English name it shows as both find it; a category of the user's own
    // is searched as written.
    ["screws", en.categories, [1]],
    ["heat-set", en.categories, [2]],
    ["螺丝与紧固件", en.categories, [1]],
    ["screws", zhCN.categories, []],
    ["工具架", en.categories, [3]],
    ["tools", en.categories, []],
  ])("category search %j in the reader's language", (q, names, ids) => {
    const mixed = [item(1), item(2, { category: "热熔螺母" }), item(3, { category: "工具架" })];
    const shown = filterItems(mixed, { query: q, location: "", status: "all" }, (c) => categoryLabel(c, names));
    expect(shown.map((i) => i.id)).toEqual(ids);
  });
  it("puts shortages first", () => {
    expect(sortItems(items, "status").map((i) => i.id)).toEqual([1, 3, 2]);
    expect(sortItems(items, "recent").map((i) => i.id)).toEqual([3, 2, 1]);
  });
});

describe("groups", () => {
  it.each([
    ["M3×10", "M3"],
    ["m2.5 x 8", "M2.5"],
    ["608ZZ", "608ZZ"],
    ["", ""],
  ])("size %s belongs to %s", (spec, family) => {
    expect(sizeFamily(spec)).toBe(family);
  });

  it("groups by size with the unnamed group last", () => {
    const items = [item(1, { spec_size: "M4×10" }), item(2, { spec_size: "" }), item(3, { spec_size: "M3×6" }), item(4, { spec_size: "M3×8" })];
    const g = groupItems(items, "size", snap({ items }));
    expect(g.map((x) => [x.label, x.items.map((i) => i.id)])).toEqual([["M3", [3, 4]], ["M4", [1]], [null, [2]]]);
  });

  it("groups by the newest box each item came in", () => {
    const items = [item(1), item(2), item(3)];
    const s = snap({ items, boxes: [receipt("NEW", "2026-05-01", [1], 500)], stock_boxes: [receipt("OLD", "2026-01-01", [1, 2], null)] });
    const g = groupItems(items, "box", s);
    expect(g.map((x) => x.items.map((i) => i.id))).toEqual([[1], [2], [3]]);
    expect(g[0].label).toContain("2026-05-01");
    expect(g[2].label).toBeNull();
  });
});

describe("ledger", () => {
  it("lists purchases and receipts newest first with monthly sums of known prices", () => {
    const b = (id: number, date: string, price: number | null) => ({ id, item_id: 1, purchase_date: date, channel: "", quantity: 1, total_price: price, currency: "CNY", notes: "", created_at: "", updated_at: "" });
    const months = ledger(snap({ items: [item(1)], batches: [b(3, "2026-12-05", 1.1), b(2, "2026-12-01", null), b(1, "2026-11-30", 2.2)], boxes: [receipt("A", "2026-12-03", [1], 2990)] }));
    expect(months.map((m) => [m.month, m.entries.map((e) => e.key), m.cents])).toEqual([
      ["2026-12", ["p3", "bA", "p2"], 3100],
      ["2026-11", ["p1"], 220],
    ]);
  });
});
