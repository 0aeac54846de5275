// Searching the catalogue as people type it: "PLA 哑光 黑" or "Bambu matte black". Every word
// must match; Chinese colour and finish words also match their English names.
import type { CatalogColor } from "../api/catalog";
import { families, familyOf } from "../../../lib/family";

const synonyms: Record<string, string[]> = {
  哑光: ["matte"],
  磨砂: ["matte"],
  丝绸: ["silk"],
  丝光: ["silk"],
  透明: ["transparent", "clear", "translucent"],
  多彩: ["multicolor", "gradient", "rainbow"],
  渐变: ["gradient"],
  拓竹: ["bambu"],
  易生: ["esun"],
  三绿: ["sunlu"],
  天瑞: ["tinmorry"],
  黑: ["black"],
  白: ["white"],
  灰: ["grey", "gray"],
  红: ["red"],
  橙: ["orange"],
  黄: ["yellow"],
  绿: ["green"],
  青: ["cyan", "teal"],
  蓝: ["blue"],
  紫: ["purple", "violet"],
  粉: ["pink"],
  棕: ["brown"],
  金: ["gold"],
  银: ["silver"],
};

function alternatives(word: string): string[] {
  const base = word.endsWith("色") && word.length > 1 ? word.slice(0, -1) : word;
  return [word, base, ...(synonyms[word] ?? []), ...(synonyms[base] ?? [])];
}

const familyNames = new Map(families.map((f) => [f.zh, `${f.zh} ${f.en}`.toLowerCase()]));

export function haystack(c: CatalogColor): string {
  const family = familyNames.get(familyOf(c.hex, c.appearance, c.name)) ?? "";
  return `${c.brand} ${c.brand_slug} ${c.material} ${c.series} ${c.finish} ${c.name} ${c.official_code} ${c.appearance} ${c.hex} ${family}`.toLowerCase();
}

export function searchCatalog(colors: CatalogColor[], query: string, limit = 50): { hits: CatalogColor[]; more: number } {
  const words = query.toLowerCase().split(/\s+/).filter(Boolean);
  const visible = colors.filter((c) => !c.hidden && !c.deprecated);
  if (words.length === 0) return { hits: [], more: 0 };
  const alts = words.map(alternatives);
  const hits: CatalogColor[] = [];
  let total = 0;
  for (const c of visible) {
    const hay = haystack(c);
    if (alts.every((a) => a.some((w) => hay.includes(w)))) {
      total++;
      if (hits.length < limit) hits.push(c);
    }
  }
  return { hits, more: total - hits.length };
}
