// Reading form text as the numbers the server takes; null means "not a valid entry". Naming a
// category preset in the reader's language.
import { categoryPresets } from "../../../lib/display";
import type { zhCN } from "../../../i18n/accessories";

/** A preset category in this language; any other category as the user wrote it. */
export function categoryLabel(category: string, names: (typeof zhCN)["categories"]): string {
  const preset = categoryPresets.find(([c]) => c === category);
  return preset ? names[preset[1] as keyof typeof names] : category;
}

/** A whole number ≥ min; blank gives the fallback. */
export function wholeNumber(text: string, min: number, blank: number | null = null): number | null {
  const t = text.trim();
  if (t === "") return blank;
  if (!/^-?\d+$/.test(t)) return null;
  const n = Number(t);
  if (!Number.isSafeInteger(n) || n < min) return null;
  return n;
}

/** A price ≥ 0 with at most two decimals; blank is "unknown" (null). undefined means invalid. */
export function price(text: string): number | null | undefined {
  const t = text.trim().replace(/^[¥$€£]/, "").replace(/,/g, "");
  if (t === "") return null;
  if (!/^\d+(\.\d{1,2})?$/.test(t)) return undefined;
  return Number(t);
}
