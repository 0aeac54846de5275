import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { storageKeys } from "../../lib/storage";
import { demoTransport, resetDemoData } from "./transport";

type Snap = {
  specs: Array<{ id: number; color_name: string }>;
  batches: Array<{ id: number; spec_id: number; purchase_date: string; unopened_count: number; opened_count: number; depleted_count: number }>;
};
type Acc = {
  items: Array<{ id: number; name: string; spec_size: string; quantity: number }>;
  stock_events: Array<{ id: number; undone_at: string; can_undo: boolean }>;
  adjustment_id?: number;
};

async function call<T>(method: "GET" | "POST" | "PUT" | "DELETE", path: string, body?: unknown) {
  const r = await demoTransport(method, path, body, {});
  return r as { status: number; body: { code: number; message: string; data: T } };
}
const data = async <T>(method: "GET" | "POST" | "PUT" | "DELETE", path: string, body?: unknown) => {
  const r = await call<T>(method, path, body);
  expect(r.body.code, r.body.message).toBe(0);
  return r.body.data;
};
const stored = (key: string) => JSON.parse(window.localStorage.getItem(key) ?? "null");

describe("offline demo", () => {
  const fetchSpy = vi.fn();
  beforeEach(() => {
    vi.stubGlobal("fetch", fetchSpy);
    resetDemoData();
  });
  afterEach(() => {
    expect(fetchSpy).not.toHaveBeenCalled();
    vi.unstubAllGlobals();
  });

  it("opens the oldest unopened batch first and keeps the change in browser storage", async () => {
    const snap = await data<Snap>("GET", "/spoolery/snapshot");
    const white = snap.specs.find((x) => x.color_name === "Jade White")!;
    const before = snap.batches.filter((b) => b.spec_id === white.id).sort((a, b) => a.purchase_date.localeCompare(b.purchase_date));
    const after = await data<Snap>("POST", `/specs/${white.id}/open-spool`);
    const oldest = after.batches.find((b) => b.id === before[0].id)!;
    const newest = after.batches.find((b) => b.id === before[1].id)!;
    expect([oldest.unopened_count, oldest.opened_count]).toEqual([before[0].unopened_count - 1, before[0].opened_count + 1]);
    expect(newest.unopened_count).toBe(before[1].unopened_count);
    expect(stored(storageKeys.filamentDemo).batches.find((b: { id: number }) => b.id === before[0].id).opened_count).toBe(oldest.opened_count);
  });

  it("a delta adjustment can be undone once; a later change of the count closes the undo", async () => {
    const acc = await data<Acc>("GET", "/accessories/snapshot");
    const item = acc.items.find((x) => x.spec_size === "M3×8")!;
    const used = await data<Acc>("POST", `/accessories/${item.id}/adjust-stock`, { mode: "delta", delta: -5 });
    expect(used.items.find((x) => x.id === item.id)!.quantity).toBe(item.quantity - 5);
    expect(used.adjustment_id).toBeGreaterThan(0);
    const undone = await data<Acc>("POST", `/accessories/events/${used.adjustment_id}/undo`);
    expect(undone.items.find((x) => x.id === item.id)!.quantity).toBe(item.quantity);
    expect(undone.stock_events.find((e) => e.id === used.adjustment_id)).toMatchObject({ can_undo: false });
    expect((await call("POST", `/accessories/events/${used.adjustment_id}/undo`)).status).toBe(409);

    const again = await data<Acc>("POST", `/accessories/${item.id}/adjust-stock`, { mode: "delta", delta: 3 });
    await data<Acc>("POST", `/accessories/${item.id}/adjust-stock`, { mode: "set", quantity: 7 });
    const late = await call("POST", `/accessories/events/${again.adjustment_id}/undo`);
    expect(late.status).toBe(409);
    expect(stored(storageKeys.accessoryDemo).items.find((x: { id: number }) => x.id === item.id).quantity).toBe(7);
  });

  it("a box plan commits once; a plan made before the stock changed is refused", async () => {
    const input = { name: "内六角杯头螺丝", material_finish: "304不锈钢", location: "抽屉 A1", category: "螺丝与紧固件", unit: "颗", lines: "M3×8 50\nM3×30 20", total_price: "", purchase_date: "2026-11-05", channel: "" };
    const plan = await data<{ rows: Array<{ spec_size: string; item_id: number; before: number; after: number }> }>("POST", "/accessories/boxes/preview", input);
    expect(plan.rows.map((r) => [r.spec_size, r.item_id > 0, r.after - r.before])).toEqual([
      ["M3×8", true, 50],
      ["M3×30", false, 20],
    ]);
    const stale = await data<typeof plan>("POST", "/accessories/boxes/preview", input);
    const done = await data<{ snapshot: Acc }>("POST", "/accessories/boxes/commit", plan);
    expect(done.snapshot.items.find((x) => x.spec_size === "M3×30")?.quantity).toBe(20);
    // The same plan again is answered with the same receipt and changes nothing.
    const repeat = await data<{ snapshot: Acc }>("POST", "/accessories/boxes/commit", plan);
    expect(repeat.snapshot.items.find((x) => x.spec_size === "M3×8")?.quantity).toBe(done.snapshot.items.find((x) => x.spec_size === "M3×8")?.quantity);
    const refused = await call("POST", "/accessories/boxes/commit", stale);
    expect([refused.status, refused.body.code]).toEqual([409, 40901]);
  });

  it.each([
    ["POST", "/accessories/boxes/preview", { name: "螺丝", lines: "M3 50" }, 400, 40001],
    ["POST", "/specs/999/open-spool", undefined, 409, 40901],
    ["PUT", "/accessories/999", { category: "磁铁", name: "x", quantity: 1 }, 404, 40401],
    ["POST", "/specs/batch-delete", { spec_ids: [] }, 400, 40001],
    ["GET", "/catalog", undefined, 503, 50301],
    ["PUT", "/system/lan-access", { enabled: true }, 503, 50301],
  ] as const)("%s %s is refused (%i)", async (method, path, body, status, code) => {
    const before = window.localStorage.getItem(storageKeys.filamentDemo);
    const r = await call(method, path, body);
    expect([r.status, r.body.code]).toEqual([status, code]);
    expect(r.body.message).not.toBe("");
    expect(window.localStorage.getItem(storageKeys.filamentDemo)).toBe(before);
  });

  it("reset brings back the samples after changes and broken storage", async () => {
    const sample = stored(storageKeys.filamentDemo);
    const snap = await data<Snap>("GET", "/spoolery/snapshot");
    await data("POST", "/specs/batch-delete", { spec_ids: snap.specs.map((x) => x.id) });
    expect((await data<Snap>("GET", "/spoolery/snapshot")).specs).toEqual([]);
    window.localStorage.setItem(storageKeys.accessoryDemo, "{broken");
    expect((await data<Acc>("GET", "/accessories/snapshot")).items.length).toBeGreaterThan(0);
    resetDemoData();
    expect(stored(storageKeys.filamentDemo)).toEqual(sample);
  });
});
