// Catalogue helpers of the settings screen: the colour filter and a first look at an import file.
import type { CatalogColor } from "./api/types";

export interface ColorFilter {
  query: string;
  brandSlug: string;
  showHidden: boolean;
}

/** Every word must appear in brand, material, series, finish, name, code or hex. */
export function filterColors(colors: CatalogColor[], f: ColorFilter): CatalogColor[] {
  const words = f.query.trim().toLowerCase().split(/\s+/).filter(Boolean);
  return colors.filter((c) => {
    if (!f.showHidden && (c.hidden || c.deprecated)) return false;
    if (f.brandSlug !== "" && c.brand_slug !== f.brandSlug) return false;
    if (words.length === 0) return true;
    const hay = `${c.brand} ${c.material} ${c.series} ${c.finish} ${c.name} ${c.official_code} ${c.hex}`.toLowerCase();
    return words.every((w) => hay.includes(w));
  });
}

/** Brand files and colours of a bundle, or null when the value does not look like one. */
export function bundleCounts(bundle: unknown): { brands: number; colors: number } | null {
  if (typeof bundle !== "object" || bundle === null) return null;
  const brands = (bundle as { brands?: unknown }).brands;
  if (!Array.isArray(brands)) return null;
  let colors = 0;
  for (const b of brands) {
    const list = typeof b === "object" && b !== null ? (b as { colors?: unknown }).colors : undefined;
    if (Array.isArray(list)) colors += list.length;
  }
  return { brands: brands.length, colors };
}

/** A manifest address the server will try: empty (the stored source) or absolute http(s). */
export function sourceUrlOk(text: string): boolean {
  const t = text.trim();
  if (t === "") return true;
  try {
    const u = new URL(t);
    return (u.protocol === "http:" || u.protocol === "https:") && u.hostname !== "";
  } catch {
    return false;
  }
}
