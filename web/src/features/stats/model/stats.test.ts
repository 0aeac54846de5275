import { describe, expect, it } from "vitest";
import type { FilamentSpec, PurchaseBatch } from "../../../lib/filament-records";
import { statsOf } from "./stats";

const spec = (id: number, material: string, color_family: string) => ({ id, material, color_family }) as FilamentSpec;
let n = 1;
const batch = (spec_id: number, u: number, o: number, d: number, unit_price: number | null, purchase_date: string) =>
  ({ id: n++, spec_id, unopened_count: u, opened_count: o, depleted_count: d, quantity: u + o + d, unit_price, purchase_date }) as PurchaseBatch;

describe("statsOf", () => {
  it("counts spools by state, colours and materials in stock, spending and families", () => {
    const s = statsOf({
      specs: [spec(1, "PLA", "白色"), spec(2, "PLA", "黑色"), spec(3, "PETG", "白色"), spec(4, "ABS", ""), spec(5, "TPU", "红色")],
      batches: [
        batch(1, 2, 1, 0, 50, "2026-10-03"),
        batch(2, 0, 0, 3, 40, "2026-10-20"),
        batch(3, 1, 0, 0, null, "2026-11-01"),
        batch(4, 0, 2, 0, 0, ""),
        batch(1, 1, 0, 0, 55.5, "2026-09-30"),
      ],
      options: [],
    });
    expect([s.unopened, s.opened, s.depleted]).toEqual([4, 3, 3]);
    expect([s.colorsInStock, s.materialsInStock]).toEqual([3, 3]);
    expect(s.spent).toBeCloseTo(150 + 120 + 55.5);
    expect(s.unpricedBatches).toBe(1);
    expect(s.families).toEqual([
      { family: "白色", spools: 5 },
      { family: "其他", spools: 2 },
    ]);
    expect(s.months).toEqual([
      { month: "2026-09", spent: 55.5 },
      { month: "2026-10", spent: 270 },
    ]);
  });

  it("an empty store has no spending, not zero", () => {
    const s = statsOf({ specs: [], batches: [], options: [] });
    expect(s.spent).toBeNull();
    expect(s.families).toEqual([]);
  });
});
