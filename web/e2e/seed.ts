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
