// What the library shows, derived from the snapshot alone: per-spec spool counts and spending,
// the filters, the sort orders, the groups and the purchase ledger.
import type { FilamentSpec, PurchaseBatch, SpoolerySnapshot } from "../api/types";

export interface SpecRow {
  spec: FilamentSpec;
  batches: PurchaseBatch[];
  unopened: number;
  opened: number;
  depleted: number;
  /** Spools held: unopened plus opened. */
  held: number;
  /** Sum of unit price × quantity over batches with a known price; null when none is known. */
  spent: number | null;
  lastPurchase: string;
}

export type StockFilter = "all" | "in_stock" | "unopened" | "opened" | "depleted";
export type SortKey = "newest" | "name" | "brand" | "stock_desc" | "stock_asc" | "recent_purchase";
export type GroupKey = "family" | "material" | "series" | "brand";

export interface Filters {
  keyword: string;
  family: string;
  material: string;
  series: string;
  brand: string;
  stock: StockFilter;
  showDepleted: boolean;
}

export const emptyFilters: Filters = { keyword: "", family: "", material: "", series: "", brand: "", stock: "all", showDepleted: false };

export function buildRows(snapshot: SpoolerySnapshot): SpecRow[] {
  const bySpec = new Map<number, PurchaseBatch[]>();
  for (const b of snapshot.batches) {
    const list = bySpec.get(b.spec_id);
    if (list) list.push(b);
    else bySpec.set(b.spec_id, [b]);
  }
  return snapshot.specs.map((spec) => {
    const batches = bySpec.get(spec.id) ?? [];
    let unopened = 0;
    let opened = 0;
    let depleted = 0;
    let spent: number | null = null;
    let lastPurchase = "";
    for (const b of batches) {
      unopened += b.unopened_count;
      opened += b.opened_count;
      depleted += b.depleted_count;
      if (b.unit_price !== null) spent = (spent ?? 0) + b.unit_price * b.quantity;
      if (b.purchase_date > lastPurchase) lastPurchase = b.purchase_date;
    }
    return { spec, batches, unopened, opened, depleted, held: unopened + opened, spent, lastPurchase };
  });
}

/** A spec counts as used up when it has batches and none of their spools is left. */
export function isUsedUp(r: SpecRow): boolean {
  return r.held === 0 && r.depleted > 0;
}

// The finish words as people type them, in both languages.
const appearanceWords: Record<string, string> = { solid: "标准", silk: "丝绸 丝光", matte: "哑光 磨砂", multicolor: "多彩 multicolour", transparent: "透明 clear" };

function matchesKeyword(r: SpecRow, words: string[]): boolean {
  if (words.length === 0) return true;
  const s = r.spec;
  const finish = `${s.color_appearance} ${appearanceWords[s.color_appearance] ?? ""}`;
  const hay = `${s.brand} ${s.material} ${s.series} ${s.color_name} ${s.official_code} ${s.color_family} ${s.color_hex} ${finish} ${s.notes}`.toLowerCase();
  return words.every((w) => hay.includes(w));
}

export function filterRows(rows: SpecRow[], f: Filters): SpecRow[] {
  const words = f.keyword.toLowerCase().split(/\s+/).filter(Boolean);
  return rows.filter((r) => {
    const s = r.spec;
    if (f.family && s.color_family !== f.family) return false;
    if (f.material && s.material !== f.material) return false;
    if (f.series && s.series !== f.series) return false;
    if (f.brand && s.brand !== f.brand) return false;
    switch (f.stock) {
      case "in_stock":
        if (r.held === 0) return false;
        break;
      case "unopened":
        if (r.unopened === 0) return false;
        break;
      case "opened":
        if (r.opened === 0) return false;
        break;
      case "depleted":
        if (!isUsedUp(r)) return false;
        break;
      case "all":
        break;
    }
    if (!f.showDepleted && f.stock !== "depleted" && isUsedUp(r)) return false;
    return matchesKeyword(r, words);
  });
}

// Building the first collator for Chinese loads its collation data (some 15 ms on a fast machine,
// four times that on a slow one), so it is built on first use rather than when the module loads.
let built: Intl.Collator | null = null;
export function collator(): Intl.Collator {
  built ??= new Intl.Collator(["zh-CN", "en"], { numeric: true, sensitivity: "base" });
  return built;
}

/** The colour families' labels in the collator's order: the library's first view groups by family without building one. */
export const familyOrder = ["白色", "橙色", "多彩", "粉色", "黑色", "红色", "黄色", "灰色", "金色", "蓝色", "绿色", "其他", "青色", "透明", "银色", "紫色", "棕色"];
const familyRank = new Map(familyOrder.map((k, i) => [k, i]));

export function sortRows(rows: SpecRow[], key: SortKey): SpecRow[] {
  const out = [...rows];
  const byName = (a: SpecRow, b: SpecRow) => collator().compare(a.spec.color_name, b.spec.color_name) || b.spec.id - a.spec.id;
  switch (key) {
    case "newest":
      out.sort((a, b) => b.spec.id - a.spec.id);
      break;
    case "name":
      out.sort(byName);
      break;
    case "brand":
      out.sort((a, b) => collator().compare(a.spec.brand, b.spec.brand) || collator().compare(a.spec.material, b.spec.material) || byName(a, b));
      break;
    case "stock_desc":
      out.sort((a, b) => b.held - a.held || byName(a, b));
      break;
    case "stock_asc":
      out.sort((a, b) => a.held - b.held || byName(a, b));
      break;
    case "recent_purchase":
      out.sort((a, b) => (a.lastPurchase === b.lastPurchase ? b.spec.id - a.spec.id : a.lastPurchase < b.lastPurchase ? 1 : -1));
      break;
  }
  return out;
}

export interface Group {
  key: string;
  rows: SpecRow[];
}

/** Groups in first-seen order of the sorted rows, except that the empty label goes last. */
export function groupRows(rows: SpecRow[], by: GroupKey): Group[] {
  const field: Record<GroupKey, keyof FilamentSpec> = { family: "color_family", material: "material", series: "series", brand: "brand" };
  const groups = new Map<string, SpecRow[]>();
  for (const r of rows) {
    const k = String(r.spec[field[by]] ?? "").trim();
    const list = groups.get(k);
    if (list) list.push(r);
    else groups.set(k, [r]);
  }
  const out = [...groups.entries()].map(([key, list]) => ({ key, rows: list }));
  const known = out.every((g) => g.key === "" || familyRank.has(g.key));
  const compare = known ? (a: string, b: string) => familyRank.get(a)! - familyRank.get(b)! : (a: string, b: string) => collator().compare(a, b);
  out.sort((a, b) => (a.key === "" ? 1 : 0) - (b.key === "" ? 1 : 0) || (a.key === "" ? 0 : compare(a.key, b.key)));
  return out;
}

export interface LedgerMonth {
  month: string;
  total: number | null;
  spools: number;
  entries: Array<{ batch: PurchaseBatch; spec: FilamentSpec | undefined; total: number | null }>;
}

/** Purchases newest first, by month ("" for undated), each month with its subtotal. */
export function ledger(snapshot: SpoolerySnapshot, keep: (specId: number) => boolean = () => true): LedgerMonth[] {
  const specs = new Map(snapshot.specs.map((s) => [s.id, s]));
  const sorted = snapshot.batches
    .filter((b) => keep(b.spec_id))
    .sort((a, b) => (a.purchase_date === b.purchase_date ? b.id - a.id : a.purchase_date < b.purchase_date ? 1 : -1));
  const months: LedgerMonth[] = [];
  for (const b of sorted) {
    const month = /^\d{4}-\d{2}/.test(b.purchase_date) ? b.purchase_date.slice(0, 7) : "";
    let m = months[months.length - 1];
    if (!m || m.month !== month) {
      m = { month, total: null, spools: 0, entries: [] };
      months.push(m);
    }
    const total = b.unit_price === null ? null : b.unit_price * b.quantity;
    if (total !== null) m.total = (m.total ?? 0) + total;
    m.spools += b.quantity;
    m.entries.push({ batch: b, spec: specs.get(b.spec_id), total });
  }
  return months;
}

export type ChoiceKey = "family" | "material" | "series" | "brand";

/**
 * The values the filters offer, each distinct in first-seen order; the series are those of the
 * chosen material when one is chosen. One pass over the specs: the library computes these before
 * its first paint.
 */
export function filterChoices(specs: FilamentSpec[], material: string): Record<ChoiceKey, string[]> {
  const family = new Set<string>();
  const materials = new Set<string>();
  const series = new Set<string>();
  const brand = new Set<string>();
  const add = (set: Set<string>, v: string) => {
    const t = v.trim();
    if (t) set.add(t);
  };
  for (const x of specs) {
    add(family, x.color_family);
    add(materials, x.material);
    if (!material || x.material === material) add(series, x.series);
    add(brand, x.brand);
  }
  return { family: [...family], material: [...materials], series: [...series], brand: [...brand] };
}

/** Distinct non-empty values in first-seen order. */
export function distinct(values: Iterable<string>): string[] {
  const seen = new Set<string>();
  for (const v of values) {
    const t = v.trim();
    if (t) seen.add(t);
  }
  return [...seen];
}
