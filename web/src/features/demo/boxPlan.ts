// The offline demo's box plans: the pasted or picked list read as the server reads it, matched
// against the items already on the shelf, and sealed with a digest so that a commit can tell
// whether the stock it saw has changed.
import type { BoxReceipt as Plan } from "../../lib/accessory-records";
import { fail, localToday, type Body, type DemoAnswer } from "./answer";
import { invalid, str, type AccessoryStore } from "./accessoryStore";

/** The box sizes of a list: "M3×6 50" lines, or "M3×6、8、10 各 50颗"; separators , ， ; ； or a new line. */
export function parseBoxLines(text: string): Array<{ size: string; count: number }> | string {
  const out: Array<{ size: string; count: number }> = [];
  const segments = text.split(/[,，;；]\s*\n?|\n/).map((x) => x.trim()).filter(Boolean);
  if (segments.length === 0) return "请填写有效清单";
  for (const seg of segments) {
    const single = /^[Mm](\d+(?:\.\d+)?)\s*[xX*×]\s*(\d+(?:\.\d+)?)\s+(\d+)\s*颗?$/.exec(seg);
    const many = /^[Mm](\d+(?:\.\d+)?)\s*[xX*×]\s*(\d+(?:\.\d+)?)((?:\s*[、,，]\s*\d+(?:\.\d+)?)*)\s*各\s*(\d+)\s*颗?$/.exec(seg);
    if (single) out.push({ size: `M${single[1]}×${single[2]}`, count: Number(single[3]) });
    else if (many) {
      for (const len of [many[2], ...(many[3].match(/\d+(?:\.\d+)?/g) ?? [])]) out.push({ size: `M${many[1]}×${len}`, count: Number(many[4]) });
    } else return `无法识别「${seg}」`;
  }
  for (const r of out) if (r.count <= 0) return `${r.size} 数量须大于 0`;
  const seen = new Set<string>();
  for (const r of out) {
    if (seen.has(r.size)) return `${r.size} 重复`;
    seen.add(r.size);
  }
  return out;
}

export function digest(plan: Plan): string {
  // The demo's own stand-in for the server's digest: any change of the plan changes it.
  const text = JSON.stringify({ ...plan, revision: "" });
  let h1 = 0x811c9dc5;
  let h2 = 0x01000193;
  for (let i = 0; i < text.length; i++) {
    h1 = Math.imul(h1 ^ text.charCodeAt(i), 16777619);
    h2 = Math.imul(h2 + text.charCodeAt(i), 2654435761);
  }
  return ((h1 >>> 0).toString(16).padStart(8, "0") + (h2 >>> 0).toString(16).padStart(8, "0")).repeat(4);
}

export function preparePlan(s: AccessoryStore, raw: Body, requestId: string): Plan | DemoAnswer {
  const input = {
    name: str(raw, "name"),
    category: str(raw, "category") || "螺丝与紧固件",
    material_finish: str(raw, "material_finish"),
    unit: str(raw, "unit") || "颗",
    location: str(raw, "location"),
    lines: str(raw, "lines"),
    total_price: str(raw, "total_price"),
    purchase_date: str(raw, "purchase_date") || localToday(),
    channel: str(raw, "channel"),
  };
  if (!input.name || !/^\d{4}-\d{2}-\d{2}$/.test(input.purchase_date)) return invalid("请填写品名并检查日期");
  let cents: number | null = null;
  if (input.total_price) {
    if (!/^\d+(\.\d{1,2})?$/.test(input.total_price)) return invalid("整盒实付最多两位小数");
    const [a, b = ""] = input.total_price.split(".");
    cents = Number(a + (b + "00").slice(0, 2));
  }
  const parsed = parseBoxLines(input.lines);
  if (typeof parsed === "string") return invalid(parsed);
  const rows = parsed.map((p) => ({ spec_size: p.size, item_id: 0, before: 0, quantity: p.count, after: p.count }));
  for (const item of s.items) {
    const size = /^[Mm](\d+(?:\.\d+)?)\s*[xX*×]\s*(\d+(?:\.\d+)?)$/.exec(item.spec_size.trim());
    if (!size) continue;
    const row = rows.find((r) => r.spec_size === `M${size[1]}×${size[2]}`);
    if (!row) continue;
    if (item.name.trim() !== input.name || item.material_finish.trim() !== input.material_finish || item.location.trim() !== input.location || item.category !== input.category || item.unit !== input.unit) continue;
    if (row.item_id) return fail(409, 40901, `入库冲突，请重新核对：${row.spec_size} 有多个相同档案`);
    row.item_id = item.id;
    row.before = item.quantity;
    row.after = item.quantity + row.quantity;
  }
  const plan: Plan = { request_id: requestId, input, rows, total_qty: rows.reduce((n, r) => n + r.quantity, 0), total_cents: cents, revision: "" };
  plan.revision = digest(plan);
  return plan;
}

export function requestId(): string {
  const alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
  const bytes = crypto.getRandomValues(new Uint8Array(26));
  return [...bytes].map((b) => alphabet[b % 32]).join("");
}
