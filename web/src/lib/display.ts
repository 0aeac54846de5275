// How server data is shown: stock state, prices, safe links, spending, consumption and the pictures
// chosen for brands, accessories and channels. Pure functions, shared by every screen that needs them.

// ---- Stock state ----

export type StockState = "out" | "low" | "ok";

export interface StockCount {
  quantity: number;
  low_stock_threshold: number;
}

/** Out of stock at 0 or below; low at or under a threshold that is set; otherwise sufficient. */
export function stockState(item: StockCount): StockState {
  if (item.quantity <= 0) return "out";
  if (item.low_stock_threshold > 0 && item.quantity <= item.low_stock_threshold) return "low";
  return "ok";
}

// ---- Prices ----

export interface PricedPurchase {
  quantity: number;
  total_price: number | null;
}

/** Price per unit of one purchase, or null when the price is unknown or the quantity is not positive. */
export function unitPrice(p: PricedPurchase): number | null {
  if (p.total_price === null || p.total_price === undefined || !Number.isFinite(p.total_price)) return null;
  if (!(p.quantity > 0)) return null;
  return p.total_price / p.quantity;
}

// ---- Purchase links ----

/**
 * The address to link to, or null when the text is not an absolute http(s) address. Anything else
 * (javascript:, data:, relative paths, bare words) is shown as plain text, never as a link.
 */
export function safeLink(text: string | null | undefined): string | null {
  const trimmed = (text ?? "").trim();
  if (trimmed === "") return null;
  let url: URL;
  try {
    url = new URL(trimmed);
  } catch {
    return null;
  }
  if (url.protocol !== "http:" && url.protocol !== "https:") return null;
  if (url.hostname === "") return null;
  return url.href;
}

/** Attributes of an outside link: a new tab that gets neither our window nor our address. */
export const outsideLinkProps = { target: "_blank", rel: "noopener noreferrer", referrerPolicy: "no-referrer" } as const;

// ---- Accessory spending ----

export interface SpendItem {
  id: number;
  category: string;
  location: string;
}
export interface SpendBatch {
  item_id: number;
  total_price: number | null;
}
export interface SpendBox {
  input: { category: string; location: string };
  total_cents: number | null;
}

export interface Spending {
  total: number;
  byCategory: Map<string, number>;
  byLocation: Map<string, number>;
}

/**
 * Sum of every known purchase price plus every priced box receipt, grouped by category and
 * location (a receipt groups by its own input, as its items may since have changed or gone).
 * Summed in whole cents so that many small prices add up exactly.
 */
export function accessorySpending(snapshot: {
  items: SpendItem[];
  batches: SpendBatch[];
  boxes: SpendBox[];
  stock_boxes?: SpendBox[];
}): Spending {
  const items = new Map(snapshot.items.map((i) => [i.id, i]));
  let total = 0;
  const byCategory = new Map<string, number>();
  const byLocation = new Map<string, number>();
  const add = (cents: number, category: string, location: string) => {
    total += cents;
    byCategory.set(category, (byCategory.get(category) ?? 0) + cents);
    byLocation.set(location, (byLocation.get(location) ?? 0) + cents);
  };
  for (const b of snapshot.batches) {
    if (b.total_price === null || b.total_price === undefined || !Number.isFinite(b.total_price)) continue;
    const item = items.get(b.item_id);
    add(Math.round(b.total_price * 100), item?.category ?? "", item?.location ?? "");
  }
  for (const box of [...snapshot.boxes, ...(snapshot.stock_boxes ?? [])]) {
    if (box.total_cents === null || box.total_cents === undefined) continue;
    add(box.total_cents, box.input.category, box.input.location);
  }
  const toYuan = (m: Map<string, number>) => new Map([...m].map(([k, v]) => [k, v / 100]));
  return { total: total / 100, byCategory: toYuan(byCategory), byLocation: toYuan(byLocation) };
}

// ---- Consumption (领用) ----

export interface StockEventLike {
  item_id: number;
  mode: string;
  before_qty: number;
  after_qty: number;
  undone_at: string;
}

/** Only a standing issue counts: a "delta" event that lowered the count and was not undone. */
export function isConsumption(e: StockEventLike): boolean {
  return e.undone_at === "" && e.mode === "delta" && e.before_qty > e.after_qty;
}

/** Units taken out, in total and per item. */
export function consumption(events: StockEventLike[]): { total: number; count: number; byItem: Map<number, number> } {
  let total = 0;
  let count = 0;
  const byItem = new Map<number, number>();
  for (const e of events) {
    if (!isConsumption(e)) continue;
    const used = e.before_qty - e.after_qty;
    total += used;
    count += 1;
    byItem.set(e.item_id, (byItem.get(e.item_id) ?? 0) + used);
  }
  return { total, count, byItem };
}

// ---- Pictures ----

export interface Logo {
  src: string;
  /** A dark-on-clear mark that needs inverting in the dark theme. */
  invertInDark: boolean;
}

const logo = (src: string, invertInDark = false): Logo => ({ src, invertInDark });

/** A maker's lettermark by brand text, or null for brands we have none for. */
export function brandLogo(brand: string | null | undefined): Logo | null {
  const b = (brand ?? "").trim().toLowerCase();
  if (b === "") return null;
  if (b.includes("bambu") || b.includes("拓竹")) return logo("brands/bambulab.svg");
  if (/(^|[\s/])r3d($|[\s/])/.test(b)) return logo("brands/r3d.png");
  if (b.includes("esun") || b.includes("易生")) return logo("brands/esun.png");
  if (b.includes("polymaker")) return logo("brands/polymaker.svg");
  if (b.includes("sunlu") || b.includes("三绿")) return logo("brands/sunlu.png");
  if (b.includes("tinmorry") || b.includes("天瑞")) return logo("brands/tinmorry.png", true);
  return null;
}

export type Channel = "douyin" | "jd" | "pdd" | "taobao" | "bambulab";

/** The icon of a shopping channel by its text, or null. */
export function channelIcon(channel: string | null | undefined): Logo | null {
  const c = (channel ?? "").trim().toLowerCase();
  if (c === "") return null;
  if (c.includes("抖音") || c.includes("douyin")) return logo("channels/douyin.png");
  if (c.includes("京东") || c.includes("jd")) return logo("channels/jd.png");
  if (c.includes("拼多多") || c.includes("pdd")) return logo("channels/pdd.png");
  if (c.includes("淘宝") || c.includes("taobao")) return logo("channels/taobao.png");
  if (c.includes("拓竹") || c.includes("bambu")) return logo("brands/bambulab.svg");
  return null;
}

/** The pictures of the accessory sprite, in the order they are drawn in it. */
export const accessoryKinds = [
  "screw", "nut", "washer", "spring", "key", "bearing", "insert", "magnet", "board", "hotend",
  "plate", "glue", "sensor", "dry", "box", "file", "cloth", "needle", "kit", "jar",
] as const;
export type AccessoryKind = (typeof accessoryKinds)[number];

/** The category presets of the item form, each with the picture it stands for. */
export const categoryPresets: ReadonlyArray<readonly [string, AccessoryKind]> = [
  ["螺丝与紧固件", "screw"],
  ["热熔螺母", "insert"],
  ["磁铁", "magnet"],
  ["轴承与机械件", "bearing"],
  ["电子与功能件", "board"],
  ["打印易损件", "hotend"],
  ["辅助耗材与工具", "kit"],
];

export const unitChoices = ["颗", "个", "根", "米", "盒", "套", "支", "瓶", "包"] as const;

// Checked in order: the more specific words come first (热熔螺母 before 螺母, 螺丝刀 before 螺丝).
// Latin words must start a word, so "profile" is no file and "walnut" no nut.
const nameKeywords: ReadonlyArray<readonly [AccessoryKind, string[], string[]]> = [
  ["hotend", ["喷嘴", "喷头", "热端", "加热块", "喉管"], ["nozzle", "hotend", "hot end", "heater block", "heat break"]],
  ["insert", ["热熔螺母", "热熔铜螺母", "热熔", "嵌件", "铜螺母"], ["heat-set insert", "heat set insert", "heatset insert", "threaded insert", "insert"]],
  ["kit", ["螺丝刀", "工具套装", "工具包", "套装", "镊子", "铲刀", "钳"], ["screwdriver", "tool kit", "toolkit", "kit", "tweezer", "scraper", "plier"]],
  ["key", ["扳手", "六角匙", "内六角扳手"], ["wrench", "hex key", "allen key", "spanner"]],
  ["nut", ["螺母", "螺帽"], ["nut"]],
  ["washer", ["垫片", "垫圈", "介子"], ["washer", "shim"]],
  ["spring", ["弹簧"], ["spring"]],
  ["bearing", ["轴承", "滑轮", "导轮"], ["bearing", "pulley", "idler"]],
  ["magnet", ["磁铁", "磁吸", "磁片"], ["magnet"]],
  ["sensor", ["传感器", "限位", "调平", "探头"], ["sensor", "probe", "endstop", "end stop", "thermistor"]],
  ["board", ["主板", "电路板", "驱动板", "模块", "芯片"], ["board", "pcb", "driver", "module"]],
  ["plate", ["打印板", "热床板", "平台板", "钢板", "纹理板", "pei"], ["build plate", "print bed", "plate", "pei", "sheet"]],
  ["glue", ["胶水", "固体胶", "胶棒", "美纹纸"], ["glue", "glue stick"]],
  ["dry", ["干燥剂", "干燥"], ["desiccant", "dryer", "dry"]],
  ["box", ["收纳盒", "零件盒", "收纳箱", "分格盒"], ["storage box", "organizer", "organiser", "box"]],
  ["file", ["锉刀", "锉", "砂纸"], ["file", "sandpaper"]],
  ["cloth", ["擦拭布", "无尘布", "抹布", "清洁布", "清洁棉"], ["cloth", "wipe"]],
  ["needle", ["通针", "疏通针", "针"], ["needle"]],
  ["jar", ["润滑脂", "润滑油", "罐", "瓶"], ["grease", "lubricant", "jar", "bottle"]],
  ["screw", ["螺丝", "螺钉", "螺栓", "螺杆"], ["screw", "bolt"]],
];

function startsWord(text: string, word: string): boolean {
  let from = 0;
  for (;;) {
    const at = text.indexOf(word, from);
    if (at < 0) return false;
    if (at === 0 || !/[a-z0-9]/.test(text[at - 1])) return true;
    from = at + 1;
  }
}

/** The picture of an accessory: by a keyword in its name, else by its preset category, else none. */
export function accessoryPicture(name: string | null | undefined, category: string | null | undefined): AccessoryKind | null {
  const n = (name ?? "").trim().toLowerCase();
  if (n !== "") {
    for (const [kind, zh, latin] of nameKeywords) {
      if (zh.some((w) => n.includes(w)) || latin.some((w) => startsWord(n, w))) return kind;
    }
  }
  const c = (category ?? "").trim();
  const preset = categoryPresets.find(([label]) => label === c);
  return preset ? preset[1] : null;
}

/** Where a kind sits in the horizontal sprite, as a CSS background position. */
export function spritePosition(kind: AccessoryKind): string {
  const i = accessoryKinds.indexOf(kind);
  return `${((i / (accessoryKinds.length - 1)) * 100).toFixed(4)}% 0`;
}

/** A unit price keeps the digits that matter for cheap parts: ¥0.064 per screw, not ¥0.06. */
export function unitPriceText(symbol: string, price: number | null): string {
  if (price === null || !Number.isFinite(price)) return "—";
  if (price >= 1 || price === 0) return `${symbol}${price.toFixed(2)}`;
  const digits = price >= 0.1 ? 3 : 4;
  return `${symbol}${price.toFixed(digits).replace(/(\.\d\d\d*?)0+$/, "$1")}`;
}
