// The backup file the user downloads: both stores in one JSON object, keys in a fixed order.
import type { AccessoryData, FilamentData } from "./api/types";
import type { Locale } from "../../lib/locale";

export function backupFile(filament: FilamentData, accessories: AccessoryData, now: Date = new Date()) {
  return {
    schema_version: 4,
    app_version: "0.3.0",
    exported_at: now.toISOString(),
    specs: filament.specs,
    batches: filament.batches,
    options: filament.options,
    accessory_items: accessories.items,
    accessory_batches: accessories.batches,
    accessory_stock_events: accessories.stock_events ?? [],
    accessory_stock_boxes: accessories.stock_boxes,
    accessory_boxes: accessories.boxes,
  };
}

/** The file name of a backup taken on the given (local) day. */
export function backupName(locale: Locale, now: Date = new Date()): string {
  const p = (n: number) => String(n).padStart(2, "0");
  const date = `${now.getFullYear()}-${p(now.getMonth() + 1)}-${p(now.getDate())}`;
  return locale === "zh-CN" ? `Norrin-备份-${date}.json` : `norrin-backup-${date}.json`;
}

/** Hands a JSON value to the browser as a download. */
export function download(name: string, value: unknown): void {
  const blob = new Blob([JSON.stringify(value, null, 2)], { type: "application/json" });
  const url = URL.createObjectURL(blob);
  const a = document.createElement("a");
  a.href = url;
  a.download = name;
  document.body.appendChild(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 1000);
}
