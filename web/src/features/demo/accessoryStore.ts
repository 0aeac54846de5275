// The offline demo's accessory store and the rules the accessory and box routes share: how a
// body is read, the snapshot an answer carries, and the undo window that a changed count closes.
import type { AccessoryBatch as Batch, AccessoryEvent as Event, AccessoryItem as Item, BoxReceipt as Plan } from "../../lib/accessory-records";
import { fail, now, type Body } from "./answer";

export interface AccessoryStore {
  items: Item[];
  batches: Batch[];
  stock_events: Event[];
  stock_boxes: Plan[];
  boxes: Plan[];
  next_id: number;
}

export const invalid = (detail = "") => fail(400, 40001, `请求参数校验不通过${detail ? `：${detail}` : ""}`);
export const conflict = () => fail(409, 40901, "入库冲突，请重新核对");

export const str = (b: Body, k: string) => (typeof b[k] === "string" ? (b[k] as string).trim() : "");
export const int = (b: Body, k: string) => (typeof b[k] === "number" && Number.isInteger(b[k]) ? (b[k] as number) : 0);
export const price = (b: Body, k: string) => (typeof b[k] === "number" ? (b[k] as number) : null);

export function snapshot(s: AccessoryStore, adjustment_id = 0) {
  const byIdDesc = <T extends { id: number }>(a: T, b: T) => b.id - a.id;
  const batches = [...s.batches].sort((a, b) => (a.purchase_date === b.purchase_date ? b.id - a.id : a.purchase_date < b.purchase_date ? 1 : -1));
  return {
    stock_events: [...s.stock_events].sort(byIdDesc),
    ...(adjustment_id ? { adjustment_id } : {}),
    stock_boxes: [...s.stock_boxes].reverse(),
    boxes: [...s.boxes].reverse(),
    items: [...s.items].sort(byIdDesc),
    batches,
  };
}

export function closeUndo(s: AccessoryStore, itemId: number) {
  for (const e of s.stock_events) if (e.item_id === itemId) e.can_undo = false;
}

export function setCount(s: AccessoryStore, item: Item, quantity: number, unit = item.unit) {
  if (item.quantity !== quantity || item.unit !== unit) closeUndo(s, item.id);
  item.quantity = quantity;
  item.unit = unit;
  item.updated_at = now();
}

export function itemFields(b: Body) {
  return {
    category: str(b, "category"),
    name: str(b, "name"),
    spec_size: str(b, "spec_size"),
    material_finish: str(b, "material_finish"),
    unit: str(b, "unit") || "颗",
    quantity: int(b, "quantity"),
    low_stock_threshold: int(b, "low_stock_threshold"),
    location: str(b, "location"),
    purchase_url: str(b, "purchase_url"),
    notes: str(b, "notes"),
  };
}
