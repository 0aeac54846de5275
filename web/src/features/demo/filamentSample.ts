// The offline demo's sample shelf: a few specs of each kind of appearance, their purchases and
// the dictionary options.
import type { CustomOption } from "../../lib/filament-records";
import type { FilamentStore } from "./filament";

/** The demo's sample shelf. */
export function sampleFilament(): FilamentStore {
  const t = "2026-11-02T09:00:00Z";
  const specs: Array<[string, string, string, string, string, string, string, string]> = [
    ["Bambu Lab", "PLA", "Basic", "Jade White", "10100", "#FFFFFF", "白色", "solid"],
    ["Bambu Lab", "PLA", "Matte", "Charcoal", "11101", "#000000", "黑色", "matte"],
    ["Bambu Lab", "PLA", "Silk+", "Gold", "13405", "#F4A925", "金色", "silk"],
    ["eSUN", "PETG", "", "Solid Blue", "", "#1F4E9C", "蓝色", "solid"],
    ["Polymaker", "PLA", "PolyTerra", "Forest Green", "", "#3D6B35", "绿色", "matte"],
    ["SUNLU", "PLA", "Meta", "Red", "", "#C8102E", "红色", "solid"],
    ["SUNLU", "PETG", "", "Transparent", "", "#D9EEF2", "透明", "transparent"],
    ["Bambu Lab", "PLA", "Basic Gradient", "Ocean to Meadow", "", "#3FA7D6", "多彩", "multicolor"],
  ];
  const store: FilamentStore = { specs: [], batches: [], options: [], next_id: 1 };
  specs.forEach(([brand, material, series, color_name, official_code, color_hex, color_family, color_appearance]) => {
    store.specs.push({ id: store.next_id++, brand, material, series, color_name, official_code, color_hex, color_family, color_appearance, nominal_weight_g: 1000, notes: "", created_at: t, updated_at: t });
  });
  const batch = (spec: number, date: string, channel: string, q: number, p: number | null, u: number, o: number) => {
    store.batches.push({ id: store.next_id++, spec_id: spec, purchase_date: date, channel, quantity: q, unit_price: p, currency: "CNY", packaging: "带盘装", unopened_count: u, opened_count: o, depleted_count: q - u - o, notes: "", created_at: t, updated_at: t });
  };
  batch(1, "2026-09-12", "拓竹官方商城", 4, 59, 2, 1);
  batch(1, "2026-11-01", "拓竹官方商城", 2, 55, 2, 0);
  batch(2, "2026-10-03", "淘宝", 3, 69, 1, 1);
  batch(3, "2026-08-20", "京东", 2, 89, 0, 1);
  batch(4, "2026-07-15", "拼多多", 2, 45.5, 1, 0);
  batch(5, "2026-10-22", "淘宝", 1, null, 1, 0);
  batch(6, "2026-06-02", "抖音", 2, 39.9, 0, 0);
  batch(7, "2026-09-30", "京东", 1, 42, 0, 1);
  batch(8, "2026-11-01", "拓竹官方商城", 1, 79, 1, 0);
  let order = 10;
  for (const [category, value, parent] of [
    ["brand", "Bambu Lab", ""],
    ["brand", "eSUN", ""],
    ["brand", "Polymaker", ""],
    ["brand", "SUNLU", ""],
    ["material", "PLA", ""],
    ["material", "PETG", ""],
    ["material", "ABS", ""],
    ["material", "TPU", ""],
    ["series", "Basic", "PLA"],
    ["series", "Matte", "PLA"],
    ["series", "Silk+", "PLA"],
    ["channel", "淘宝", ""],
    ["channel", "京东", ""],
    ["channel", "拼多多", ""],
    ["channel", "抖音", ""],
    ["channel", "拓竹官方商城", ""],
  ]) {
    const opt: CustomOption = { id: store.next_id++, category, value, source: "official", sort_order: order, created_at: t };
    if (parent) opt.parent_material = parent;
    store.options.push(opt);
    order += 10;
  }
  return store;
}
