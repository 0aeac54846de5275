// The filament routes of the offline demo, following the server's rules (first in, first out
// for opening, the open spool first for using up, a snapshot after every change).
import type { CustomOption, FilamentSpec, PurchaseBatch, SpoolerySnapshot } from "../../lib/filament-records";
import { fail, now, ok, type Body, type DemoAnswer } from "./answer";

export interface FilamentStore extends SpoolerySnapshot {
  next_id: number;
}

const invalid = () => fail(400, 40001, "请求参数校验不通过");
const str = (b: Body, k: string) => (typeof b[k] === "string" ? (b[k] as string) : "");
const int = (b: Body, k: string) => (typeof b[k] === "number" && Number.isInteger(b[k]) ? (b[k] as number) : 0);
const price = (b: Body, k: string) => (typeof b[k] === "number" ? (b[k] as number) : null);

function normalizeHex(v: string): string {
  const h = v.trim().toUpperCase();
  return h.length === 7 && h.startsWith("#") ? h : "";
}
function normalizeAppearance(v: string, family: string): string {
  const a = v.trim();
  if (["silk", "matte", "solid", "multicolor", "transparent"].includes(a)) return a;
  return family.includes("透明") ? "transparent" : "solid";
}

function specFields(b: Body) {
  const family = str(b, "color_family").trim();
  const weight = int(b, "nominal_weight_g");
  return {
    brand: str(b, "brand").trim(),
    material: str(b, "material").trim(),
    series: str(b, "series").trim(),
    color_name: str(b, "color_name").trim(),
    official_code: str(b, "official_code").trim(),
    color_hex: normalizeHex(str(b, "color_hex")),
    color_family: family,
    color_appearance: normalizeAppearance(str(b, "color_appearance"), family),
    nominal_weight_g: weight > 0 ? weight : 1000,
  };
}

function newBatch(s: FilamentStore, specId: number, b: Body, notesKey: string): PurchaseBatch {
  const quantity = int(b, "quantity");
  const opened = str(b, "initial_status") === "opened";
  const packaging = str(b, "packaging");
  const t = now();
  return {
    id: s.next_id++,
    spec_id: specId,
    purchase_date: str(b, "purchase_date"),
    channel: str(b, "channel"),
    quantity,
    unit_price: price(b, "unit_price"),
    currency: "CNY",
    packaging: packaging.trim() === "" ? "带盘装" : packaging,
    unopened_count: opened ? 0 : quantity,
    opened_count: opened ? quantity : 0,
    depleted_count: 0,
    notes: str(b, notesKey),
    created_at: t,
    updated_at: t,
  };
}

function snapshot(s: FilamentStore): SpoolerySnapshot {
  const batches = [...s.batches].sort((a, b) => (a.purchase_date === b.purchase_date ? b.id - a.id : a.purchase_date < b.purchase_date ? 1 : -1));
  const specs = [...s.specs].sort((a, b) => b.id - a.id);
  const options = [...s.options].sort((a, b) => a.sort_order - b.sort_order || a.id - b.id);
  return { specs, batches, options };
}

const byDateThenId = (a: PurchaseBatch, b: PurchaseBatch) => (a.purchase_date === b.purchase_date ? a.id - b.id : a.purchase_date < b.purchase_date ? -1 : 1);

export function handleFilament(s: FilamentStore, method: string, path: string, raw: unknown): DemoAnswer | null {
  const b = (typeof raw === "object" && raw !== null ? raw : {}) as Body;
  const route = `${method} ${path.replace(/\/\d+(?=\/|$)/g, "/:id")}`;
  const id = Number(/\/(\d+)(?=\/|$)/.exec(path)?.[1] ?? 0);
  const t = now();
  switch (route) {
    case "GET /spoolery/snapshot":
      return { ...ok(snapshot(s)), changed: false };
    case "POST /specs": {
      const f = specFields(b);
      if (!f.brand || !f.material || !f.color_name || !f.color_hex || int(b, "quantity") <= 0) return invalid();
      const spec: FilamentSpec = { id: s.next_id++, ...f, notes: str(b, "spec_notes"), created_at: t, updated_at: t };
      s.specs.push(spec);
      s.batches.push(newBatch(s, spec.id, b, "batch_notes"));
      return ok({ created_spec_id: spec.id, snapshot: snapshot(s) });
    }
    case "PUT /specs/:id": {
      const f = specFields(b);
      if (!f.brand || !f.material || !f.color_name || !f.color_hex) return invalid();
      const spec = s.specs.find((x) => x.id === id);
      if (!spec) return fail(404, 40401, "未找到对应耗材规格");
      Object.assign(spec, f, { notes: str(b, "notes"), updated_at: t });
      return ok(snapshot(s));
    }
    case "POST /specs/:id/open-spool": {
      const batch = s.batches.filter((x) => x.spec_id === id && x.unopened_count > 0).sort(byDateThenId)[0];
      if (!batch) return fail(409, 40901, "当前规格没有可拆封的未拆封库存");
      batch.unopened_count--;
      batch.opened_count++;
      batch.updated_at = t;
      return ok(snapshot(s));
    }
    case "POST /specs/:id/deplete-spool": {
      const batch = s.batches
        .filter((x) => x.spec_id === id && (x.opened_count > 0 || x.unopened_count > 0))
        .sort((a, c) => (a.opened_count > 0 ? 0 : 1) - (c.opened_count > 0 ? 0 : 1) || byDateThenId(a, c))[0];
      if (!batch) return fail(409, 40901, "当前规格已无在库耗材可消耗");
      if (batch.opened_count > 0) batch.opened_count--;
      else batch.unopened_count--;
      batch.depleted_count++;
      batch.updated_at = t;
      return ok(snapshot(s));
    }
    case "POST /specs/batch-deplete":
    case "POST /specs/batch-delete": {
      const ids = Array.isArray(b.spec_ids) ? (b.spec_ids as unknown[]).filter((x): x is number => typeof x === "number") : [];
      if (ids.length === 0) return fail(400, 40001, "请提供至少一个有效规格 ID");
      if (route.endsWith("delete")) {
        s.specs = s.specs.filter((x) => !ids.includes(x.id));
        s.batches = s.batches.filter((x) => !ids.includes(x.spec_id));
      } else {
        for (const x of s.batches) {
          if (ids.includes(x.spec_id) && (x.unopened_count > 0 || x.opened_count > 0)) {
            Object.assign(x, { depleted_count: x.quantity, unopened_count: 0, opened_count: 0, updated_at: t });
          }
        }
      }
      return ok(snapshot(s));
    }
    case "POST /batches": {
      const specId = int(b, "spec_id");
      if (specId <= 0 || int(b, "quantity") <= 0) return invalid();
      if (!s.specs.some((x) => x.id === specId)) return fail(404, 40401, "未找到对应耗材规格");
      s.batches.push(newBatch(s, specId, b, "notes"));
      return ok(snapshot(s));
    }
    case "PUT /batches/:id": {
      const u = int(b, "unopened_count");
      const o = int(b, "opened_count");
      const d = int(b, "depleted_count");
      if (u < 0 || o < 0 || d < 0 || u + o + d <= 0) return invalid();
      const batch = s.batches.find((x) => x.id === id);
      if (!batch) return fail(404, 40401, "未找到对应采购批次");
      const packaging = str(b, "packaging");
      Object.assign(batch, {
        purchase_date: str(b, "purchase_date"),
        channel: str(b, "channel"),
        quantity: u + o + d,
        unit_price: price(b, "unit_price"),
        packaging: packaging.trim() === "" ? "带盘装" : packaging,
        unopened_count: u,
        opened_count: o,
        depleted_count: d,
        notes: str(b, "notes"),
        updated_at: t,
      });
      return ok(snapshot(s));
    }
    case "DELETE /batches/:id": {
      if (!s.batches.some((x) => x.id === id)) return fail(404, 40401, "未找到对应采购批次");
      s.batches = s.batches.filter((x) => x.id !== id);
      return ok(snapshot(s));
    }
    case "POST /options": {
      const category = str(b, "category");
      const value = str(b, "value").trim();
      const parent = str(b, "parent_material").trim();
      if (!["brand", "material", "series", "channel"].includes(category) || !value || (category === "series" && !parent)) return invalid();
      const parentKey = category === "series" ? parent : parent;
      if (!s.options.some((x) => x.category === category && (x.parent_material ?? "") === parentKey && x.value === value)) {
        const same = s.options.filter((x) => x.category === category);
        const order = same.length ? Math.max(...same.map((x) => x.sort_order)) + 10 : 100;
        const opt: CustomOption = { id: s.next_id++, category, value, source: "custom", sort_order: order, created_at: t };
        if (parentKey) opt.parent_material = parentKey;
        s.options.push(opt);
      }
      return ok(snapshot(s));
    }
    case "DELETE /options/:id": {
      if (!s.options.some((x) => x.id === id)) return fail(404, 40401, "未找到对应字典选项");
      s.options = s.options.filter((x) => x.id !== id);
      return ok(snapshot(s));
    }
    default:
      return null;
  }
}
