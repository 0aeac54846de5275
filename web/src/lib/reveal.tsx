// Long lists render a first screenful at once and the rest as the user scrolls towards it: a
// thousand spec cards or three thousand ledger rows would otherwise hold the first paint for
// seconds on a slow machine. Grouped lists share one budget across their groups.
import { useEffect, useRef, useState, type ReactElement } from "react";

export const revealStep = 60;

/**
 * The items of a first screenful: as many cards (the largest item, some 230 × 165 px with its
 * gap) as fit beside the navigation rail and below the toolbar and the first group's heading
 * (some 170 px), at least eight and at most one step. Every card rendered below the fold holds
 * the first paint for nothing: a laptop screen shows twenty-five.
 */
export function firstScreenful(width: number, height: number, step = revealStep): number {
  const columns = Math.max(1, Math.floor((width - 240) / 230));
  const rows = Math.ceil((height - 170) / 165);
  return Math.min(step, Math.max(8, columns * rows));
}

/** The groups cut down to the first `limit` items in order; groups left empty are dropped. */
export function withinBudget<G, T>(groups: G[], items: (g: G) => T[], limit: number): Array<{ group: G; items: T[]; hidden: number }> {
  const out: Array<{ group: G; items: T[]; hidden: number }> = [];
  let left = limit;
  for (const group of groups) {
    if (left <= 0) break;
    const all = items(group);
    const shown = all.slice(0, left);
    left -= shown.length;
    out.push({ group, items: shown, hidden: all.length - shown.length });
  }
  return out;
}

/**
 * How many items to render of `total`: a first screenful, then growing by a step whenever the returned sentinel comes
 * within a screen of the viewport. Without IntersectionObserver (tests, old browsers) everything
 * is rendered.
 */
export function useReveal(total: number, step = revealStep): { limit: number; sentinel: ReactElement | null } {
  const supported = typeof IntersectionObserver !== "undefined";
  const [limit, setLimit] = useState(() => (typeof window === "undefined" ? step : firstScreenful(window.innerWidth, window.innerHeight, step)));
  const ref = useRef<HTMLDivElement | null>(null);
  const more = supported && limit < total;

  useEffect(() => {
    if (!more || !ref.current) return;
    const io = new IntersectionObserver((entries) => {
      if (entries.some((e) => e.isIntersecting)) setLimit((n) => n + step);
    }, { rootMargin: "100% 0px" });
    io.observe(ref.current);
    return () => io.disconnect();
  }, [more, step, limit]);

  if (!supported) return { limit: total, sentinel: null };
  return { limit, sentinel: more ? <div ref={ref} aria-hidden="true" style={{ height: 1 }} /> : null };
}
