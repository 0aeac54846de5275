import { describe, expect, it } from "vitest";
import { backupFile, backupName } from "./backup";
import { isLoopbackPage } from "./api";

describe("backup file", () => {
  const filament = { specs: [{ id: 1 }], batches: [{ id: 2 }], options: [] };
  const accessories = { items: [{ id: 3 }], batches: [{ id: 4 }], stock_events: [{ id: 5 }], stock_boxes: [{ request_id: "A" }], boxes: [] };
  const now = new Date(2026, 11, 4, 23, 30, 0);

  it("holds both stores under the fixed keys, in order", () => {
    const f = backupFile(filament, accessories, now);
    expect(Object.keys(f)).toEqual([
      "schema_version", "app_version", "exported_at", "specs", "batches", "options",
      "accessory_items", "accessory_batches", "accessory_stock_events", "accessory_stock_boxes", "accessory_boxes",
    ]);
    expect(f.schema_version).toBe(4);
    expect(f.app_version).toBe("0.3.0");
    expect(f.exported_at).toBe(now.toISOString());
    expect(f.accessory_stock_events).toEqual([{ id: 5 }]);
    expect(f.accessory_stock_boxes).toEqual([{ request_id: "A" }]);
  });

  it("writes an empty history for a server without one", () => {
    const { stock_events: _, ...old } = accessories;
    expect(backupFile(filament, old, now).accessory_stock_events).toEqual([]);
  });

  it.each([
    ["zh-CN", "Norrin-备份-2026-12-04.json"],
    ["en", "norrin-backup-2026-12-04.json"],
  ] as const)("is named for %s by the local date", (locale, name) => {
    expect(backupName(locale, now)).toBe(name);
  });
});

describe("loopback page", () => {
  it.each([
    ["127.0.0.1", true],
    ["127.1.2.3", true],
    ["localhost", true],
    ["[::1]", true],
    ["192.168.1.20", false],
    ["127.0.0.1.example.com", false],
    ["norrin.local", false],
  ])("%s → %s", (host, loopback) => {
    expect(isLoopbackPage(host)).toBe(loopback);
  });
});
