import { describe, expect, it } from "vitest";
import type { CatalogColor } from "../api/catalog";
import { searchCatalog } from "./catalogSearch";

let id = 1;
function color(brand: string, material: string, series: string, name: string, hex: string, over: Partial<CatalogColor> = {}): CatalogColor {
  return { id: id++, catalog_key: "", brand_slug: brand.toLowerCase(), brand, material, series, finish: "", name, official_code: "", hex, appearance: "solid", source: "official", user_overridden: false, hidden: false, deprecated: false, updated_at: "", ...over };
}

const colors = [
  color("Bambu Lab", "PLA", "Matte", "Charcoal", "#000000", { appearance: "matte", official_code: "11101" }),
  color("Bambu Lab", "PLA", "Basic", "Black", "#000000"),
  color("Bambu Lab", "PLA", "Silk+", "Gold", "#F4A925", { appearance: "silk" }),
  color("eSUN", "PETG", "", "Solid Blue", "#1F4E9C"),
  color("eSUN", "PLA", "Matte", "Hidden Black", "#000000", { appearance: "matte", hidden: true }),
];

describe("searchCatalog", () => {
  it.each([
    { q: "PLA 哑光 黑", names: ["Charcoal"] },
    { q: "bambu matte black", names: ["Charcoal"] },
    { q: "黑色", names: ["Charcoal", "Black"] },
    { q: "拓竹 丝绸", names: ["Gold"] },
    { q: "11101", names: ["Charcoal"] },
    { q: "petg 蓝", names: ["Solid Blue"] },
    { q: "  ", names: [] },
    { q: "nylon", names: [] },
  ])("$q", ({ q, names }) => {
    expect(searchCatalog(colors, q).hits.map((c) => c.name)).toEqual(names);
  });

  it("caps the hits and counts the rest", () => {
    const r = searchCatalog(colors, "pla", 1);
    expect(r.hits).toHaveLength(1);
    expect(r.more).toBe(2);
  });
});
