// The offline demo's sample drawers: screws, inserts, a nozzle, magnets and bearings, with their
// purchases and two stock changes that can still be undone.
import type { AccessoryItem as Item } from "../../lib/accessory-records";
import type { AccessoryStore } from "./accessoryStore";

export function sampleAccessories(): AccessoryStore {
  const t = "2026-11-02T09:00:00Z";
  const s: AccessoryStore = { items: [], batches: [], stock_events: [], stock_boxes: [], boxes: [], next_id: 1 };
  const item = (category: string, name: string, spec_size: string, material_finish: string, unit: string, quantity: number, low: number, location: string) => {
    const it: Item = { id: s.next_id++, category, name, spec_size, material_finish, unit, quantity, low_stock_threshold: low, location, purchase_url: "", notes: "", created_at: t, updated_at: t };
    s.items.push(it);
    return it;
  };
  const buy = (it: Item, date: string, channel: string, quantity: number, total: number | null) =>
    s.batches.push({ id: s.next_id++, item_id: it.id, purchase_date: date, channel, quantity, total_price: total, currency: "CNY", notes: "", created_at: t, updated_at: t });
  const a = item("螺丝与紧固件", "内六角杯头螺丝", "M3×8", "304不锈钢", "颗", 120, 30, "抽屉 A1");
  const b = item("螺丝与紧固件", "内六角杯头螺丝", "M3×12", "304不锈钢", "颗", 18, 30, "抽屉 A1");
  const c = item("热熔螺母", "热熔螺母", "M3×5×4", "黄铜", "颗", 200, 50, "抽屉 A2");
  const d = item("打印易损件", "硬化钢喷嘴", "0.4mm", "", "个", 2, 1, "工具箱");
  const e = item("磁铁", "钕铁硼磁铁", "6×3", "N52", "颗", 0, 10, "抽屉 B1");
  const f = item("轴承与机械件", "深沟球轴承", "608ZZ", "", "个", 8, 4, "抽屉 B2");
  buy(a, "2026-09-10", "淘宝", 200, 19.9);
  buy(c, "2026-10-05", "淘宝", 200, 25);
  buy(d, "2026-08-21", "拓竹官方商城", 2, 98);
  buy(e, "2026-07-02", "拼多多", 50, 12.5);
  buy(f, "2026-10-28", "京东", 10, null);
  s.stock_events.push({ id: s.next_id++, item_id: a.id, name: a.name, spec_size: a.spec_size, unit: a.unit, mode: "delta", before_qty: 200, after_qty: 120, created_at: "2026-10-30T12:00:00Z", undone_at: "", can_undo: true });
  s.stock_events.push({ id: s.next_id++, item_id: b.id, name: b.name, spec_size: b.spec_size, unit: b.unit, mode: "set", before_qty: 20, after_qty: 18, created_at: "2026-10-31T08:00:00Z", undone_at: "", can_undo: true });
  return s;
}
