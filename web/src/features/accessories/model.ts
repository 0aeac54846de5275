// What the accessories screen derives from the snapshot: key figures, filters, sorting, groups and
// the purchase ledger. Pure, so the screen stays a thin view over it.
import { accessorySpending, stockState, type StockState } from "../../lib/display";
import type { AccessoryBatch, AccessoryItem, AccessorySnapshot, BoxReceipt } from "./api/types";

export interface KeyFigures {
  kinds: number;
  low: number;
  out: number;
  spending: number;
}

export function keyFigures(s: AccessorySnapshot): KeyFigures {
  let kinds = 0;
  let low = 0;
  let out = 0;
  for (const item of s.items) {
    const state = stockState(item);
    if (state !== "out") kinds += 1;
    if (state === "low") low += 1;
    if (state === "out") out += 1;
  }
  return { kinds, low, out, spending: accessorySpending(s).total };
}

export type StatusFilter = "all" | StockState;
export type SortOrder = "recent" | "name" | "quantity" | "status";
export type Grouping = "none" | "category" | "size" | "location" | "box";

export interface Filters {
  query: string;
  location: string; // "" means every location
  status: StatusFilter;
}

/** `categoryName` is the category as the reader sees it (a preset in their language), so a search
 * matches what is on screen as well as what is stored. */
export function filterItems(items: AccessoryItem[], f: Filters, categoryName: (category: string) => string = (c) => c): AccessoryItem[] {
  const words = f.query.trim().toLowerCase().split(/\s+/).filter(Boolean);
  return items.filter((i) => {
    if (f.location !== "" && i.location.trim() !== f.location) return false;
    if (f.status !== "all" && stockState(i) !== f.status) return false;
    if (words.length === 0) return true;
    const hay = [i.name, i.spec_size, i.category, categoryName(i.category), i.location, i.material_finish, i.notes].join(" ").toLowerCase();
    return words.every((w) => hay.includes(w));
  });
}

const collator = new Intl.Collator(["zh-CN", "en"], { numeric: true, sensitivity: "base" });
const stateRank: Record<StockState, number> = { out: 0, low: 1, ok: 2 };

export function sortItems(items: AccessoryItem[], order: SortOrder): AccessoryItem[] {
  const list = [...items];
  const byName = (a: AccessoryItem, b: AccessoryItem) => collator.compare(a.name, b.name) || collator.compare(a.spec_size, b.spec_size);
  switch (order) {
    case "recent":
      return list.sort((a, b) => b.id - a.id);
    case "name":
      return list.sort(byName);
    case "quantity":
      return list.sort((a, b) => a.quantity - b.quantity || byName(a, b));
    case "status":
      return list.sort((a, b) => stateRank[stockState(a)] - stateRank[stockState(b)] || a.quantity - b.quantity || byName(a, b));
  }
}

/** Distinct storage places, for the location filter. */
export function locations(items: AccessoryItem[]): string[] {
  return [...new Set(items.map((i) => i.location.trim()).filter(Boolean))].sort(collator.compare);
}

/** The thread of a metric size ("M3×10" → "M3"), else the size as written. */
export function sizeFamily(spec: string): string {
  const t = spec.trim();
  const m = /^m\s*(\d+(?:\.\d+)?)/i.exec(t);
  return m ? `M${m[1]}` : t;
}

export function allReceipts(s: AccessorySnapshot): BoxReceipt[] {
  return [...s.boxes, ...s.stock_boxes].sort((a, b) => b.input.purchase_date.localeCompare(a.input.purchase_date));
}

/** The newest box receipt that each item came in with. */
export function receiptByItem(s: AccessorySnapshot): Map<number, BoxReceipt> {
  const m = new Map<number, BoxReceipt>();
  for (const r of allReceipts(s)) for (const row of r.rows) if (row.item_id > 0 && !m.has(row.item_id)) m.set(row.item_id, r);
  return m;
}

export interface Group {
  key: string;
  /** null for the "none of these" group, which the view names. */
  label: string | null;
  items: AccessoryItem[];
}

/** Groups in a stable order (named groups by name, the unnamed one last); items keep their order. */
export function groupItems(items: AccessoryItem[], by: Grouping, s: AccessorySnapshot): Group[] {
  if (by === "none") return [{ key: "all", label: null, items }];
  const receipts = by === "box" ? receiptByItem(s) : null;
  const groups = new Map<string, Group>();
  const labelOf = (i: AccessoryItem): [string, string | null] => {
    switch (by) {
      case "category":
        return [`c:${i.category}`, i.category];
      case "size": {
        const f = sizeFamily(i.spec_size);
        return f ? [`s:${f}`, f] : ["", null];
      }
      case "location":
        return i.location.trim() ? [`l:${i.location.trim()}`, i.location.trim()] : ["", null];
      case "box": {
        const r = receipts!.get(i.id);
        return r ? [`b:${r.request_id}`, `${r.input.name}\u0000${r.input.purchase_date}`] : ["", null];
      }
    }
  };
  for (const i of items) {
    const [key, label] = labelOf(i);
    let g = groups.get(key);
    if (!g) groups.set(key, (g = { key: key || "none", label, items: [] }));
    g.items.push(i);
  }
  return [...groups.values()].sort((a, b) => {
    if (a.label === null) return 1;
    if (b.label === null) return -1;
    if (by === "box") return b.label.split("\u0000")[1].localeCompare(a.label.split("\u0000")[1]) || collator.compare(a.label, b.label);
    return collator.compare(a.label, b.label);
  });
}

export type LedgerEntry =
  | { kind: "purchase"; key: string; date: string; batch: AccessoryBatch; item: AccessoryItem | undefined; cents: number | null }
  | { kind: "box"; key: string; date: string; receipt: BoxReceipt; cents: number | null };

export interface LedgerMonth {
  month: string;
  entries: LedgerEntry[];
  /** Sum of the known prices, in whole cents. */
  cents: number;
}

/** Purchases and box receipts, newest first, by month with the month's known spending. */
export function ledger(s: AccessorySnapshot): LedgerMonth[] {
  const items = new Map(s.items.map((i) => [i.id, i]));
  const entries: LedgerEntry[] = [
    ...s.batches.map((b): LedgerEntry => ({
      kind: "purchase",
      key: `p${b.id}`,
      date: b.purchase_date,
      batch: b,
      item: items.get(b.item_id),
      cents: b.total_price === null ? null : Math.round(b.total_price * 100),
    })),
    ...allReceipts(s).map((r): LedgerEntry => ({ kind: "box", key: `b${r.request_id}`, date: r.input.purchase_date, receipt: r, cents: r.total_cents })),
  ];
  // Stable: within a date the server's order (newest purchase first) is kept.
  entries.sort((a, b) => b.date.localeCompare(a.date));
  const months: LedgerMonth[] = [];
  for (const e of entries) {
    const month = e.date.slice(0, 7) || "—";
    let m = months[months.length - 1];
    if (!m || m.month !== month) months.push((m = { month, entries: [], cents: 0 }));
    m.entries.push(e);
    m.cents += e.cents ?? 0;
  }
  return months;
}
