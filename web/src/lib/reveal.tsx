// Long lists render a first screenful at once and the rest as the user scrolls towards it: a
// thousand spec cards or three thousand ledger rows would otherwise hold the first paint for
// seconds on a slow machine. Grouped lists share one budget across their groups.
import { useEffect, useRef, useState, type ReactElement } from "react";

export const revealStep = 60;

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
 * How many items to render of `total`, growing by a step whenever the returned sentinel comes
 * within a screen of the viewport. Without IntersectionObserver (tests, old browsers) everything
 * is rendered.
 */
export function useReveal(total: number, step = revealStep): { limit: number; sentinel: ReactElement | null } {
  const supported = typeof IntersectionObserver !== "undefined";
  const [limit, setLimit] = useState(step);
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
