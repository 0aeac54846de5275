// The accessory and box routes of the offline demo, following the server's rules: one undo
// window per item, purchases that raise the count, box plans that commit only while the stock
// they saw is unchanged.
import type { AccessoryEvent as Event, AccessoryItem as Item, BoxReceipt as Plan } from "../../lib/accessory-records";
import { fail, localToday, now, ok, type Body, type DemoAnswer } from "./answer";
import { closeUndo, conflict, int, invalid, itemFields, price, setCount, snapshot, str, type AccessoryStore } from "./accessoryStore";
import { digest, preparePlan, requestId } from "./boxPlan";

export function handleAccessories(s: AccessoryStore, method: string, path: string, raw: unknown): DemoAnswer | null {
  const b = (typeof raw === "object" && raw !== null ? raw : {}) as Body;
  const route = `${method} ${path.replace(/\/\d+(?=\/|$)/g, "/:id")}`;
  const id = Number(/\/(\d+)(?=\/|$)/.exec(path)?.[1] ?? 0);
  const t = now();
  const notFound = () => fail(404, 40401, "未找到对应配件规格");
  switch (route) {
    case "GET /accessories/snapshot":
      return { ...ok(snapshot(s)), changed: false };
    case "POST /accessories": {
      const f = itemFields(b);
      const total = price(b, "total_price");
      if (!f.category || !f.name || f.quantity < 0 || f.low_stock_threshold < 0 || (total !== null && total < 0)) return invalid();
      let purchaseQty = int(b, "purchase_quantity");
      const record = b.record_purchase === true;
      if (record && purchaseQty <= 0) purchaseQty = f.quantity;
      if (record && purchaseQty <= 0) return invalid();
      const item: Item = { id: s.next_id++, ...f, created_at: t, updated_at: t };
      s.items.push(item);
      if (record) s.batches.push({ id: s.next_id++, item_id: item.id, purchase_date: str(b, "purchase_date") || localToday(), channel: str(b, "channel"), quantity: purchaseQty, total_price: total, currency: "CNY", notes: str(b, "batch_notes"), created_at: t, updated_at: t });
      return ok({ created_item_id: item.id, snapshot: snapshot(s) });
    }
    case "PUT /accessories/:id": {
      const f = itemFields(b);
      if (!f.category || !f.name || f.quantity < 0 || f.low_stock_threshold < 0) return invalid();
      const item = s.items.find((x) => x.id === id);
      if (!item) return notFound();
      setCount(s, item, f.quantity, f.unit);
      Object.assign(item, f, { updated_at: t });
      return ok(snapshot(s));
    }
    case "POST /accessories/:id/adjust-stock": {
      const mode = str(b, "mode");
      if (mode !== "delta" && mode !== "set") return invalid();
      const item = s.items.find((x) => x.id === id);
      if (!item) return notFound();
      const next = mode === "delta" ? Math.max(0, item.quantity + int(b, "delta")) : int(b, "quantity");
      if (next < 0) return fail(409, 40901, "配件库存不能为负数");
      if (next === item.quantity) {
        if (mode === "set") closeUndo(s, item.id);
        return ok(snapshot(s));
      }
      const before = item.quantity;
      setCount(s, item, next);
      const ev: Event = { id: s.next_id++, item_id: item.id, name: item.name, spec_size: item.spec_size, unit: item.unit, mode, before_qty: before, after_qty: next, created_at: t, undone_at: "", can_undo: true };
      s.stock_events.push(ev);
      return ok(snapshot(s, ev.id));
    }
    case "POST /accessories/events/:id/undo": {
      const ev = s.stock_events.find((x) => x.id === id && x.can_undo && !x.undone_at);
      const item = ev ? s.items.find((x) => x.id === ev.item_id && x.quantity === ev.after_qty && x.unit === ev.unit) : undefined;
      if (!ev || !item) return fail(409, 40901, "库存已发生变化或操作已撤销，请刷新后查看");
      ev.can_undo = false;
      ev.undone_at = t;
      item.quantity = ev.before_qty;
      item.updated_at = t;
      return ok(snapshot(s));
    }
    case "POST /accessories/batch-delete": {
      const ids = [...new Set((Array.isArray(b.item_ids) ? b.item_ids : []).filter((x): x is number => typeof x === "number" && x > 0))];
      if (ids.length === 0) return invalid();
      for (const i of ids) closeUndo(s, i);
      s.items = s.items.filter((x) => !ids.includes(x.id));
      s.batches = s.batches.filter((x) => !ids.includes(x.item_id));
      return ok(snapshot(s));
    }
    case "POST /accessories/batches": {
      const itemId = int(b, "item_id");
      const total = price(b, "total_price");
      if (itemId <= 0 || int(b, "quantity") <= 0 || (total !== null && total < 0)) return invalid();
      const item = s.items.find((x) => x.id === itemId);
      if (!item) return notFound();
      s.batches.push({ id: s.next_id++, item_id: itemId, purchase_date: str(b, "purchase_date") || localToday(), channel: str(b, "channel"), quantity: int(b, "quantity"), total_price: total, currency: "CNY", notes: str(b, "notes"), created_at: t, updated_at: t });
      setCount(s, item, item.quantity + int(b, "quantity"));
      return ok(snapshot(s));
    }
    case "PUT /accessories/batches/:id": {
      const total = price(b, "total_price");
      if (int(b, "quantity") <= 0 || (total !== null && total < 0)) return invalid();
      const batch = s.batches.find((x) => x.id === id);
      if (!batch) return fail(404, 40401, "未找到对应配件采购记录");
      Object.assign(batch, { purchase_date: str(b, "purchase_date") || localToday(), channel: str(b, "channel"), quantity: int(b, "quantity"), total_price: total, notes: str(b, "notes"), updated_at: t });
      return ok(snapshot(s));
    }
    case "DELETE /accessories/batches/:id": {
      if (!s.batches.some((x) => x.id === id)) return fail(404, 40401, "未找到对应配件采购记录");
      s.batches = s.batches.filter((x) => x.id !== id);
      return ok(snapshot(s));
    }
    case "POST /accessories/boxes/preview": {
      const plan = preparePlan(s, b, requestId());
      if ("status" in plan) return plan;
      return { ...ok(plan), changed: false };
    }
    case "POST /accessories/boxes/commit": {
      const sent = b as unknown as Plan;
      if (typeof sent.request_id !== "string" || sent.request_id.length < 16 || sent.request_id.length > 80 || typeof sent.revision !== "string") return conflict();
      const stored = [...s.boxes, ...s.stock_boxes].find((x) => x.request_id === sent.request_id);
      if (stored) return stored.revision === sent.revision ? { ...ok({ receipt: stored, snapshot: snapshot(s) }), changed: false } : conflict();
      if (digest({ ...sent, revision: "" } as Plan) !== sent.revision) return conflict();
      const plan = preparePlan(s, (sent.input ?? {}) as unknown as Body, sent.request_id);
      if ("status" in plan) return plan;
      if (plan.revision !== sent.revision) return conflict();
      for (const row of plan.rows) {
        const item = s.items.find((x) => x.id === row.item_id);
        if (item) setCount(s, item, item.quantity + row.quantity);
        else {
          const created: Item = { id: s.next_id++, category: plan.input.category, name: plan.input.name, spec_size: row.spec_size, material_finish: plan.input.material_finish, unit: plan.input.unit, quantity: row.quantity, low_stock_threshold: 0, location: plan.input.location, purchase_url: "", notes: "", created_at: t, updated_at: t };
          s.items.push(created);
          row.item_id = created.id;
        }
      }
      (plan.total_cents === null ? s.stock_boxes : s.boxes).push(plan);
      return ok({ receipt: plan, snapshot: snapshot(s) });
    }
    default:
      return null;
  }
}
