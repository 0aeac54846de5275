import { afterEach, describe, expect, it, vi } from "vitest";
import { withRetries } from "./startup";

describe("withRetries", () => {
  afterEach(() => vi.useRealTimers());

  it.each([
    { failures: 0, calls: 1, ok: true, waited: 0 },
    { failures: 3, calls: 4, ok: true, waited: 1350 },
    { failures: 4, calls: 4, ok: false, waited: 1350 },
  ])("$failures failures → $calls calls", async ({ failures, calls, ok, waited }) => {
    vi.useFakeTimers();
    let n = 0;
    const load = vi.fn(async () => {
      n++;
      if (n <= failures) throw new Error(`fail ${n}`);
      return "snapshot";
    });
    const start = Date.now();
    const p = withRetries(load);
    const settled = p.then(
      (v) => ({ v }),
      (e: Error) => ({ e }),
    );
    await vi.runAllTimersAsync();
    const r = await settled;
    expect(load).toHaveBeenCalledTimes(calls);
    expect(Date.now() - start).toBe(waited);
    if (ok) expect(r).toEqual({ v: "snapshot" });
    else expect((r as { e: Error }).e.message).toBe("fail 4");
  });
});
