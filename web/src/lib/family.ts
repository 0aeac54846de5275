// Colour families: the labels stored with a spec (Chinese, as the server's default "其他" is),
// their English names and swatch colours, and the family a catalogue colour falls into.

export interface Family {
  zh: string;
  en: string;
  hex: string;
}

export const families: Family[] = [
  { zh: "白色", en: "White", hex: "#F4F4F5" },
  { zh: "黑色", en: "Black", hex: "#18181B" },
  { zh: "灰色", en: "Grey", hex: "#8E8E98" },
  { zh: "银色", en: "Silver", hex: "#C0C4CC" },
  { zh: "金色", en: "Gold", hex: "#D4A63A" },
  { zh: "红色", en: "Red", hex: "#DC2626" },
  { zh: "橙色", en: "Orange", hex: "#F97316" },
  { zh: "黄色", en: "Yellow", hex: "#FACC15" },
  { zh: "绿色", en: "Green", hex: "#16A34A" },
  { zh: "青色", en: "Cyan", hex: "#06B6D4" },
  { zh: "蓝色", en: "Blue", hex: "#2563EB" },
  { zh: "紫色", en: "Purple", hex: "#9333EA" },
  { zh: "粉色", en: "Pink", hex: "#EC4899" },
  { zh: "棕色", en: "Brown", hex: "#92400E" },
  { zh: "透明", en: "Clear", hex: "#BFE3EA" },
  { zh: "多彩", en: "Multicolour", hex: "#A855F7" },
  { zh: "其他", en: "Other", hex: "#A1A1AA" },
];

const byZh = new Map(families.map((f) => [f.zh, f]));

export function familyLabel(zh: string, locale: "zh-CN" | "en"): string {
  if (locale === "zh-CN") return zh;
  return byZh.get(zh)?.en ?? zh;
}

export function familyHex(zh: string): string {
  return byZh.get(zh)?.hex ?? "#A1A1AA";
}

function hsl(hex: string): [number, number, number] | null {
  const m = /^#?([0-9a-f]{6})$/i.exec(hex.trim());
  if (!m) return null;
  const n = parseInt(m[1], 16);
  const r = ((n >> 16) & 255) / 255;
  const g = ((n >> 8) & 255) / 255;
  const b = (n & 255) / 255;
  const max = Math.max(r, g, b);
  const min = Math.min(r, g, b);
  const l = (max + min) / 2;
  const d = max - min;
  if (d === 0) return [0, 0, l];
  const s = d / (1 - Math.abs(2 * l - 1));
  let h = max === r ? ((g - b) / d) % 6 : max === g ? (b - r) / d + 2 : (r - g) / d + 4;
  h *= 60;
  if (h < 0) h += 360;
  return [h, s, l];
}

/** The family of a colour from its appearance and hex, for specs created from the catalogue. */
export function familyOf(hex: string, appearance = "", name = ""): string {
  if (appearance === "transparent") return "透明";
  if (appearance === "multicolor") return "多彩";
  const lower = name.toLowerCase();
  if (/gold|金/.test(lower)) return "金色";
  if (/silver|银/.test(lower)) return "银色";
  const v = hsl(hex);
  if (!v) return "其他";
  const [h, s, l] = v;
  if (l >= 0.9 && s < 0.5) return "白色";
  if (l <= 0.14) return "黑色";
  if (s < 0.14) return l >= 0.82 ? "白色" : "灰色";
  if ((h < 45 || h >= 345) && l < 0.42 && s < 0.75 && h >= 10 && h < 45) return "棕色";
  if (h >= 345 || h < 10) return l > 0.7 ? "粉色" : "红色";
  if (h < 40) return l < 0.38 ? "棕色" : "橙色";
  if (h < 65) return l < 0.35 ? "棕色" : "黄色";
  if (h < 165) return "绿色";
  if (h < 195) return "青色";
  if (h < 255) return "蓝色";
  if (h < 290) return "紫色";
  return l > 0.6 ? "粉色" : h < 320 ? "紫色" : "粉色";
}
