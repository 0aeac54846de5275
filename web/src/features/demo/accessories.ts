// The accessory and box routes of the offline demo, following the server's rules: one undo
// window per item, purchases that raise the count, box plans that commit only while the stock
// they saw is unchanged.
import type { AccessoryBatch as Batch, AccessoryEvent as Event, AccessoryItem as Item, BoxReceipt as Plan } from "../../lib/accessory-records";
import type { DemoAnswer } from "./filament";

export interface AccessoryStore {
  items: Item[];
  batches: Batch[];
  stock_events: Event[];
  stock_boxes: Plan[];
  boxes: Plan[];
  next_id: number;
}

const now = () => new Date().toISOString().replace(/\.\d{3}Z$/, "Z");
function localToday(): string {
  const d = new Date();
  return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, "0")}-${String(d.getDate()).padStart(2, "0")}`;
}
const ok = (data: unknown): DemoAnswer => ({ status: 200, body: { code: 0, message: "ok", data }, changed: true });
const fail = (status: number, code: number, message: string): DemoAnswer => ({ status, body: { code, message, data: null }, changed: false });
const invalid = (detail = "") => fail(400, 40001, `请求参数校验不通过${detail ? `：${detail}` : ""}`);
const conflict = () => fail(409, 40901, "入库冲突，请重新核对");

type Body = Record<string, unknown>;
const str = (b: Body, k: string) => (typeof b[k] === "string" ? (b[k] as string).trim() : "");
const int = (b: Body, k: string) => (typeof b[k] === "number" && Number.isInteger(b[k]) ? (b[k] as number) : 0);
const price = (b: Body, k: string) => (typeof b[k] === "number" ? (b[k] as number) : null);

function snapshot(s: AccessoryStore, adjustment_id = 0) {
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

function closeUndo(s: AccessoryStore, itemId: number) {
  for (const e of s.stock_events) if (e.item_id === itemId) e.can_undo = false;
}

function setCount(s: AccessoryStore, item: Item, quantity: number, unit = item.unit) {
  if (item.quantity !== quantity || item.unit !== unit) closeUndo(s, item.id);
  item.quantity = quantity;
  item.unit = unit;
  item.updated_at = now();
}

function itemFields(b: Body) {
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

/** The box sizes of a list: "M3×6 50" lines, or "M3×6、8、10 各 50颗"; separators , ， ; ； or a new line. */
export function parseBoxLines(text: string): Array<{ size: string; count: number }> | string {
  const out: Array<{ size: string; count: number }> = [];
  const segments = text.split(/[,，;；]\s*\n?|\n/).map((x) => x.trim()).filter(Boolean);
  if (segments.length === 0) return "请填写有效清单";
  for (const seg of segments) {
    const single = /^[Mm](\d+(?:\.\d+)?)\s*[xX*×]\s*(\d+(?:\.\d+)?)\s+(\d+)\s*颗?$/.exec(seg);
    const many = /^[Mm](\d+(?:\.\d+)?)\s*[xX*×]\s*(\d+(?:\.\d+)?)((?:\s*[、,，]\s*\d+(?:\.\d+)?)*)\s*各\s*(\d+)\s*颗?$/.exec(seg);
    if (single) out.push({ size: `M${single[1]}×${single[2]}`, count: Number(single[3]) });
    else if (many) {
      for (const len of [many[2], ...(many[3].match(/\d+(?:\.\d+)?/g) ?? [])]) out.push({ size: `M${many[1]}×${len}`, count: Number(many[4]) });
    } else return `无法识别「${seg}」`;
  }
  for (const r of out) if (r.count <= 0) return `${r.size} 数量须大于 0`;
  const seen = new Set<string>();
  for (const r of out) {
    if (seen.has(r.size)) return `${r.size} 重复`;
    seen.add(r.size);
  }
  return out;
}

function digest(plan: Plan): string {
  // The demo's own stand-in for the server's digest: any change of the plan changes it.
  const text = JSON.stringify({ ...plan, revision: "" });
  let h1 = 0x811c9dc5;
  let h2 = 0x01000193;
  for (let i = 0; i < text.length; i++) {
    h1 = Math.imul(h1 ^ text.charCodeAt(i), 16777619);
    h2 = Math.imul(h2 + text.charCodeAt(i), 2654435761);
  }
  return ((h1 >>> 0).toString(16).padStart(8, "0") + (h2 >>> 0).toString(16).padStart(8, "0")).repeat(4);
}

function preparePlan(s: AccessoryStore, raw: Body, requestId: string): Plan | DemoAnswer {
  const input = {
    name: str(raw, "name"),
    category: str(raw, "category") || "螺丝与紧固件",
    material_finish: str(raw, "material_finish"),
    unit: str(raw, "unit") || "颗",
    location: str(raw, "location"),
    lines: str(raw, "lines"),
    total_price: str(raw, "total_price"),
    purchase_date: str(raw, "purchase_date") || localToday(),
    channel: str(raw, "channel"),
  };
  if (!input.name || !/^\d{4}-\d{2}-\d{2}$/.test(input.purchase_date)) return invalid("请填写品名并检查日期");
  let cents: number | null = null;
  if (input.total_price) {
    if (!/^\d+(\.\d{1,2})?$/.test(input.total_price)) return invalid("整盒实付最多两位小数");
    const [a, b = ""] = input.total_price.split(".");
    cents = Number(a + (b + "00").slice(0, 2));
  }
  const parsed = parseBoxLines(input.lines);
  if (typeof parsed === "string") return invalid(parsed);
  const rows = parsed.map((p) => ({ spec_size: p.size, item_id: 0, before: 0, quantity: p.count, after: p.count }));
  for (const item of s.items) {
    const size = /^[Mm](\d+(?:\.\d+)?)\s*[xX*×]\s*(\d+(?:\.\d+)?)$/.exec(item.spec_size.trim());
    if (!size) continue;
    const row = rows.find((r) => r.spec_size === `M${size[1]}×${size[2]}`);
    if (!row) continue;
    if (item.name.trim() !== input.name || item.material_finish.trim() !== input.material_finish || item.location.trim() !== input.location || item.category !== input.category || item.unit !== input.unit) continue;
    if (row.item_id) return fail(409, 40901, `入库冲突，请重新核对：${row.spec_size} 有多个相同档案`);
    row.item_id = item.id;
    row.before = item.quantity;
    row.after = item.quantity + row.quantity;
  }
  const plan: Plan = { request_id: requestId, input, rows, total_qty: rows.reduce((n, r) => n + r.quantity, 0), total_cents: cents, revision: "" };
  plan.revision = digest(plan);
  return plan;
}

function requestId(): string {
  const alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
  const bytes = crypto.getRandomValues(new Uint8Array(26));
  return [...bytes].map((b) => alphabet[b % 32]).join("");
}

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
