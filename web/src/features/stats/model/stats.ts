// The statistics screen's figures, computed from the filament snapshot alone.
import type { SpoolerySnapshot } from "../../../lib/filament-records";

export interface Stats {
  unopened: number;
  opened: number;
  depleted: number;
  /** Specs with at least one spool held, and the distinct materials among them. */
  colorsInStock: number;
  materialsInStock: number;
  /** Known prices only; null when no batch has a price. */
  spent: number | null;
  unpricedBatches: number;
  /** Spools held per colour family, largest first. */
  families: Array<{ family: string; spools: number }>;
  /** Spending per month (YYYY-MM), oldest first; undated purchases are left out. */
  months: Array<{ month: string; spent: number }>;
}

export function statsOf(s: SpoolerySnapshot): Stats {
  const held = new Map<number, number>();
  let unopened = 0;
  let opened = 0;
  let depleted = 0;
  let spent: number | null = null;
  let unpricedBatches = 0;
  const months = new Map<string, number>();
  for (const b of s.batches) {
    unopened += b.unopened_count;
    opened += b.opened_count;
    depleted += b.depleted_count;
    held.set(b.spec_id, (held.get(b.spec_id) ?? 0) + b.unopened_count + b.opened_count);
    if (b.unit_price === null) {
      unpricedBatches++;
      continue;
    }
    const amount = b.unit_price * b.quantity;
    spent = (spent ?? 0) + amount;
    if (/^\d{4}-\d{2}/.test(b.purchase_date)) {
      const m = b.purchase_date.slice(0, 7);
      months.set(m, (months.get(m) ?? 0) + amount);
    }
  }
  const inStock = s.specs.filter((x) => (held.get(x.id) ?? 0) > 0);
  const families = new Map<string, number>();
  for (const x of inStock) {
    const f = x.color_family.trim() || "其他";
    families.set(f, (families.get(f) ?? 0) + (held.get(x.id) ?? 0));
  }
  return {
    unopened,
    opened,
    depleted,
    colorsInStock: inStock.length,
    materialsInStock: new Set(inStock.map((x) => x.material)).size,
    spent,
    unpricedBatches,
    families: [...families.entries()].map(([family, spools]) => ({ family, spools })).sort((a, b) => b.spools - a.spools || a.family.localeCompare(b.family)),
    months: [...months.entries()].map(([month, v]) => ({ month, spent: v })).sort((a, b) => (a.month < b.month ? -1 : 1)),
  };
}
