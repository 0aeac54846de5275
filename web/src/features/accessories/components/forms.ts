// Reading form text as the numbers the server takes; null means "not a valid entry".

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
