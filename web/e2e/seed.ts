// Sample data arranged through the API, as a user would have entered it.
import type { Server } from "./fixtures";

interface Snap {
  specs: Array<{ id: number; color_name: string }>;
}

export async function seedFilament(server: Server): Promise<Map<string, number>> {
  const specs: Array<[string, string, string, string, string, string, string, string, number, number | null, string, string]> = [
    ["Bambu Lab", "PLA", "Basic", "Jade White", "10100", "#FFFFFF", "白色", "solid", 4, 59, "2026-09-12", "拓竹官方商城"],
    ["Bambu Lab", "PLA", "Matte", "Charcoal", "11101", "#000000", "黑色", "matte", 3, 69, "2026-10-03", "淘宝"],
    ["Bambu Lab", "PLA", "Silk+", "Gold", "13405", "#F4A925", "金色", "silk", 2, 89, "2026-08-20", "京东"],
    ["eSUN", "PETG", "", "Solid Blue", "", "#1F4E9C", "蓝色", "solid", 2, 45.5, "2026-07-15", "拼多多"],
    ["Polymaker", "PLA", "PolyTerra", "Forest Green", "", "#3D6B35", "绿色", "matte", 1, null, "2026-10-22", "淘宝"],
    ["SUNLU", "PETG", "", "Transparent", "", "#D9EEF2", "透明", "transparent", 1, 42, "2026-09-30", "京东"],
    ["Bambu Lab", "PLA", "Basic Gradient", "Ocean to Meadow", "", "#3FA7D6", "多彩", "multicolor", 1, 79, "2026-11-01", "拓竹官方商城"],
  ];
  const ids = new Map<string, number>();
  for (const [brand, material, series, color_name, official_code, color_hex, color_family, color_appearance, quantity, unit_price, purchase_date, channel] of specs) {
    const r = await server.api<{ created_spec_id: number; snapshot: Snap }>("POST", "/specs", {
      brand,
      material,
      series,
      color_name,
      official_code,
      color_hex,
      color_family,
      color_appearance,
      quantity,
      unit_price,
      purchase_date,
      channel,
    });
    ids.set(color_name, r.created_spec_id);
  }
  await server.api("POST", `/specs/${ids.get("Jade White")}/open-spool`);
  await server.api("POST", `/specs/${ids.get("Charcoal")}/open-spool`);
  await server.api("POST", `/specs/${ids.get("Gold")}/deplete-spool`);
  await server.api("POST", "/batches", { spec_id: ids.get("Jade White"), quantity: 2, unit_price: 55, purchase_date: "2026-11-01", channel: "拓竹官方商城" });
  return ids;
}

/** A drawer of parts: screws in a box, inserts and magnets, a bearing, nozzles and a plate. */
export async function seedAccessories(server: Server): Promise<Map<string, number>> {
  const items: Array<[string, string, string, string, string, number, number, string, number | null, string]> = [
    ["螺丝与紧固件", "内六角杯头螺丝", "M3×10", "304不锈钢", "颗", 120, 30, "A1 抽屉", 18.5, "淘宝"],
    ["螺丝与紧固件", "内六角杯头螺丝", "M3×16", "304不锈钢", "颗", 12, 30, "A1 抽屉", 9.9, "淘宝"],
    ["热熔螺母", "热熔螺母", "M3×5×4", "黄铜", "颗", 0, 50, "A2 抽屉", 25, "京东"],
    ["磁铁", "圆形钕磁铁", "6×3", "N52", "个", 40, 10, "A3 抽屉", 12, "拼多多"],
    ["轴承与机械件", "608ZZ 轴承", "8×22×7", "", "个", 8, 0, "B1 盒", null, ""],
    ["打印易损件", "硬化钢喷嘴", "0.4 mm", "硬化钢", "个", 2, 2, "工具柜", 89, "拓竹官方商城"],
    ["辅助耗材与工具", "PEI 打印板", "256×256", "纹理", "块", 1, 0, "工具柜", 159, "京东"],
  ];
  const ids = new Map<string, number>();
  for (const [category, name, spec_size, material_finish, unit, quantity, low_stock_threshold, location, total_price, channel] of items) {
    const r = await server.api<{ created_item_id: number }>("POST", "/accessories", {
      category,
      name,
      spec_size,
      material_finish,
      unit,
      quantity,
      low_stock_threshold,
      location,
      purchase_url: channel === "淘宝" ? "https://shop.example/item/1" : "",
      notes: "",
      record_purchase: quantity > 0,
      purchase_date: "2026-11-02",
      channel,
      total_price,
    });
    ids.set(`${name} ${spec_size}`, r.created_item_id);
  }
  const screws = ids.get("内六角杯头螺丝 M3×10");
  await server.api("POST", `/accessories/${screws}/adjust-stock`, { mode: "delta", delta: -8 });
  await server.api("POST", `/accessories/${screws}/adjust-stock`, { mode: "set", quantity: 110 });
  await server.api("POST", "/accessories/batches", { item_id: ids.get("圆形钕磁铁 6×3"), quantity: 20, total_price: 6.4, purchase_date: "2026-12-01", channel: "拼多多" });
  const plan = await server.api("POST", "/accessories/boxes/preview", {
    name: "内六角杯头螺丝",
    category: "螺丝与紧固件",
    material_finish: "304不锈钢",
    unit: "颗",
    location: "A1 抽屉",
    lines: "M3×10 50\nM3×16 50\nM3×20 50",
    total_price: "32.80",
    purchase_date: "2026-12-10",
    channel: "淘宝",
  });
  await server.api("POST", "/accessories/boxes/commit", plan);
  return ids;
}
