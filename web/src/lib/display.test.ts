import { describe, expect, it } from "vitest";
import {
  accessoryKinds,
  accessoryPicture,
  accessorySpending,
  brandLogo,
  categoryPresets,
  channelIcon,
  consumption,
  safeLink,
  spritePosition,
  stockState,
  unitPrice,
  unitPriceText,
} from "./display";

describe("stock state", () => {
  it.each([
    { quantity: 0, low_stock_threshold: 0, state: "out" },
    { quantity: 0, low_stock_threshold: 5, state: "out" },
    { quantity: -1, low_stock_threshold: 0, state: "out" },
    { quantity: 5, low_stock_threshold: 5, state: "low" },
    { quantity: 1, low_stock_threshold: 5, state: "low" },
    { quantity: 6, low_stock_threshold: 5, state: "ok" },
    { quantity: 1, low_stock_threshold: 0, state: "ok" },
  ] as const)("$quantity with threshold $low_stock_threshold is $state", ({ state, ...item }) => {
    expect(stockState(item)).toBe(state);
  });
});

describe("unit price", () => {
  it.each([
    { quantity: 4, total_price: 10, price: 2.5 },
    { quantity: 3, total_price: 0, price: 0 },
    { quantity: 4, total_price: null, price: null },
    { quantity: 0, total_price: 10, price: null },
    { quantity: -2, total_price: 10, price: null },
  ])("$total_price for $quantity → $price", ({ price, ...p }) => {
    expect(unitPrice(p)).toBe(price);
  });
});

describe("unit price text", () => {
  it.each([
    [12.8 / 200, "¥0.064"],
    [0.5, "¥0.50"],
    [0.125, "¥0.125"],
    [0.0125, "¥0.0125"],
    [0.01, "¥0.01"],
    [2.5, "¥2.50"],
    [0, "¥0.00"],
    [null, "—"],
  ])("%s → %s", (price, text) => {
    expect(unitPriceText("¥", price)).toBe(text);
  });
});

describe("purchase links", () => {
  it.each([
    ["https://shop.example/item?id=1", "https://shop.example/item?id=1"],
    ["  http://shop.example/a  ", "http://shop.example/a"],
    ["HTTPS://Shop.Example/x", "https://shop.example/x"],
    ["javascript:alert(1)", null],
    ["JavaScript:alert(1)", null],
    [" javascript:alert(1)", null],
    ["data:text/html,<script>alert(1)</script>", null],
    ["file:///etc/passwd", null],
    ["ftp://shop.example/x", null],
    ["//shop.example/x", null],
    ["/item/1", null],
    ["shop.example/item", null],
    ["淘宝店铺", null],
    ["", null],
    [null, null],
  ])("%j → %j", (text, link) => {
    expect(safeLink(text)).toBe(link);
  });
});

describe("accessory spending", () => {
  const items = [
    { id: 1, category: "螺丝与紧固件", location: "A1" },
    { id: 2, category: "磁铁", location: "B2" },
  ];
  const box = (category: string, location: string, cents: number | null) => ({ input: { category, location }, total_cents: cents });

  it("adds known purchase prices and priced receipts, grouped by category and location", () => {
    const s = accessorySpending({
      items,
      batches: [
        { item_id: 1, total_price: 0.1 },
        { item_id: 1, total_price: 0.2 },
        { item_id: 2, total_price: null },
        { item_id: 2, total_price: 12.5 },
      ],
      boxes: [box("螺丝与紧固件", "C3", 2990)],
      stock_boxes: [box("螺丝与紧固件", "C3", null)],
    });
    // 0.1 + 0.2 summed in cents is exactly 0.3.
    expect(s.total).toBe(42.7);
    expect(Object.fromEntries(s.byCategory)).toEqual({ 螺丝与紧固件: 30.2, 磁铁: 12.5 });
    expect(Object.fromEntries(s.byLocation)).toEqual({ A1: 0.3, B2: 12.5, C3: 29.9 });
  });

  it("is zero with nothing priced", () => {
    const s = accessorySpending({ items, batches: [{ item_id: 1, total_price: null }], boxes: [], stock_boxes: [box("x", "", null)] });
    expect(s.total).toBe(0);
    expect(s.byCategory.size).toBe(0);
  });
});

describe("consumption", () => {
  const ev = (mode: string, before_qty: number, after_qty: number, undone_at = "", item_id = 1) => ({ item_id, mode, before_qty, after_qty, undone_at });
  it.each([
    { name: "an issue", e: ev("delta", 10, 7), used: 3 },
    { name: "an issue that emptied the item", e: ev("delta", 3, 0), used: 3 },
    { name: "an increase", e: ev("delta", 7, 10), used: 0 },
    { name: "a stocktake down", e: ev("set", 10, 4), used: 0 },
    { name: "an undone issue", e: ev("delta", 10, 7, "2026-12-04T08:37:30Z"), used: 0 },
  ])("$name counts $used", ({ e, used }) => {
    expect(consumption([e]).total).toBe(used);
  });

  it("sums per item", () => {
    const c = consumption([ev("delta", 10, 8, "", 1), ev("delta", 8, 5, "", 1), ev("delta", 4, 3, "", 2), ev("set", 9, 1, "", 2)]);
    expect(c.count).toBe(3);
    expect(Object.fromEntries(c.byItem)).toEqual({ 1: 5, 2: 1 });
  });
});

describe("brand logos", () => {
  it.each([
    ["Bambu Lab", "brands/bambulab.svg"],
    [" 拓竹 ", "brands/bambulab.svg"],
    ["R3D", "brands/r3d.png"],
    ["Kexcelled / r3d", "brands/r3d.png"],
    ["r3d pla", "brands/r3d.png"],
    ["r3dprint", null],
    ["xr3d", null],
    ["eSUN", "brands/esun.png"],
    ["易生", "brands/esun.png"],
    ["Polymaker", "brands/polymaker.svg"],
    ["SUNLU", "brands/sunlu.png"],
    ["三绿", "brands/sunlu.png"],
    ["Tinmorry", "brands/tinmorry.png"],
    ["天瑞", "brands/tinmorry.png"],
    ["Unknown Maker", null],
    ["", null],
  ])("%s → %s", (brand, src) => {
    expect(brandLogo(brand)?.src ?? null).toBe(src);
  });

  it("inverts only the dark-on-clear mark in the dark theme", () => {
    expect(brandLogo("天瑞")?.invertInDark).toBe(true);
    expect(brandLogo("Bambu")?.invertInDark).toBe(false);
  });
});

describe("channel icons", () => {
  it.each([
    ["抖音", "channels/douyin.png"],
    ["Douyin 店", "channels/douyin.png"],
    ["京东自营", "channels/jd.png"],
    [" JD ", "channels/jd.png"],
    ["拼多多", "channels/pdd.png"],
    ["PDD", "channels/pdd.png"],
    ["淘宝", "channels/taobao.png"],
    ["Taobao", "channels/taobao.png"],
    ["拓竹商城", "brands/bambulab.svg"],
    ["bambu store", "brands/bambulab.svg"],
    ["线下五金店", null],
    ["", null],
  ])("%s → %s", (channel, src) => {
    expect(channelIcon(channel)?.src ?? null).toBe(src);
  });
});

describe("accessory pictures", () => {
  it.each([
    ["0.4 喷嘴", "", "hotend"],
    ["Hardened nozzle 0.6", "", "hotend"],
    ["M3 热熔螺母", "螺丝与紧固件", "insert"],
    ["M3 heat-set insert", "", "insert"],
    ["M3 螺母", "螺丝与紧固件", "nut"],
    ["Hex nut M4", "", "nut"],
    ["Walnut shelf", "", null],
    ["内六角杯头螺丝", "螺丝与紧固件", "screw"],
    ["十字螺丝刀", "辅助耗材与工具", "kit"],
    ["6x3 磁铁", "", "magnet"],
    ["608 bearing", "", "bearing"],
    ["Profile clip", "", null],
    ["Profile clip", "辅助耗材与工具", "kit"],
    ["不知名零件", "磁铁", "magnet"],
    ["不知名零件", "轴承与机械件", "bearing"],
    ["不知名零件", "电子与功能件", "board"],
    ["不知名零件", "打印易损件", "hotend"],
    ["不知名零件", "热熔螺母", "insert"],
    ["不知名零件", "我的分类", null],
    ["", "", null],
  ])("%s in %s → %s", (name, category, kind) => {
    expect(accessoryPicture(name, category)).toBe(kind);
  });

  it("gives every category preset a picture of the sprite", () => {
    for (const [label, kind] of categoryPresets) {
      expect(accessoryPicture("", label)).toBe(kind);
      expect(accessoryKinds).toContain(kind);
    }
  });

  it("places the first and last sprite cells at the edges", () => {
    expect(spritePosition("screw")).toBe("0.0000% 0");
    expect(spritePosition("jar")).toBe("100.0000% 0");
  });
});
