import { describe, expect, it } from "vitest";
import type { CatalogColor } from "./api/types";
import { bundleCounts, filterColors, sourceUrlOk } from "./catalog";

const color = (over: Partial<CatalogColor>): CatalogColor => ({
  id: 1, catalog_key: "k", brand_slug: "bambu-lab", brand: "Bambu Lab", material: "PLA", series: "Matte", finish: "", name: "Charcoal",
  official_code: "11101", hex: "#000000", appearance: "matte", source: "official", user_overridden: false, hidden: false, deprecated: false, updated_at: "",
  ...over,
});

describe("colour filter", () => {
  const colors = [
    color({ id: 1 }),
    color({ id: 2, name: "Ivory White", hex: "#FFFFF0", series: "Basic", appearance: "solid" }),
    color({ id: 3, brand_slug: "esun", brand: "eSUN", material: "PETG", name: "黑色", series: "" }),
    color({ id: 4, name: "Hidden Grey", hidden: true }),
    color({ id: 5, name: "Old Red", deprecated: true }),
  ];
  it.each([
    { query: "", brandSlug: "", showHidden: false, ids: [1, 2, 3] },
    { query: "", brandSlug: "", showHidden: true, ids: [1, 2, 3, 4, 5] },
    { query: "bambu matte charcoal", brandSlug: "", showHidden: false, ids: [1] },
    { query: "  PLA   white ", brandSlug: "", showHidden: false, ids: [2] },
    { query: "黑色", brandSlug: "", showHidden: false, ids: [3] },
    { query: "#fffff0", brandSlug: "", showHidden: false, ids: [2] },
    { query: "", brandSlug: "esun", showHidden: false, ids: [3] },
    { query: "grey", brandSlug: "", showHidden: false, ids: [] },
    { query: "grey", brandSlug: "", showHidden: true, ids: [4] },
  ])("$query in '$brandSlug' (hidden $showHidden) → $ids", ({ ids, ...f }) => {
    expect(filterColors(colors, f).map((c) => c.id)).toEqual(ids);
  });
});

describe("import file", () => {
  it.each([
    [{ manifest: {}, brands: [{ colors: [{}, {}] }, { colors: [{}] }] }, { brands: 2, colors: 3 }],
    [{ manifest: {}, brands: [] }, { brands: 0, colors: 0 }],
    [{ brands: [{}] }, { brands: 1, colors: 0 }],
    [{ manifest: {} }, null],
    [[1, 2], null],
    ["text", null],
    [null, null],
  ])("%j → %j", (bundle, counts) => {
    expect(bundleCounts(bundle)).toEqual(counts);
  });
});

describe("source address", () => {
  it.each([
    ["", true],
    ["https://example.com/catalog/manifest.json", true],
    ["http://127.0.0.1:9000/manifest.json", true],
    ["ftp://example.com/manifest.json", false],
    ["file:///etc/manifest.json", false],
    ["example.com/manifest.json", false],
    ["javascript:alert(1)", false],
  ])("%s → %s", (url, ok) => {
    expect(sourceUrlOk(url)).toBe(ok);
  });
});
