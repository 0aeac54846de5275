// The dialog's input turned into the preview request: picked sizes become "M3×6 50" lines.

export const threads = ["M2", "M2.5", "M3", "M4", "M5", "M6", "M8"] as const;
export const lengths = [4, 6, 8, 10, 12, 14, 16, 18, 20, 25, 30, 40, 50] as const;
export const defaultLengths = [6, 8, 10, 12, 16, 20];
export const defaultName = "内六角杯头螺丝";
export const maxPasteChars = 16384;

export function pickedLines(thread: string, counts: ReadonlyArray<readonly [number, number]>): string {
  return [...counts]
    .sort((a, b) => a[0] - b[0])
    .map(([len, n]) => `${thread}×${len} ${n}`)
    .join("\n");
}

/** A rough count of sizes in a pasted list, for the live hint; the server parses it for real. */
export function countSizes(text: string): number {
  return (text.match(/M\s*\d+(?:\.\d+)?\s*[xX*×]\s*\d+(?:\.\d+)?/gi) ?? []).length;
}

/** The price field as the server reads it: empty, or a decimal with at most two places. */
export function priceValid(text: string): boolean {
  const t = text.trim();
  return t === "" || /^\d+(\.\d{1,2})?$/.test(t);
}
