// The answer to the snapshot request that index.html sends before the client's script has
// loaded: the first start-up try, which the shell takes instead of asking the server again.
import { unwrap } from "../lib/api";
import type { SpoolerySnapshot } from "../features/filament/api/types";

export interface EarlyAnswer {
  answer: Promise<{ status: number; body: unknown }>;
  /** The answer once it has come, so that the first render can use it without waiting. */
  settled: { status: number; body: unknown } | null;
}

declare global {
  interface Window {
    __norrinEarly?: EarlyAnswer;
  }
}

/** Hands out the early answer once: a retry, a reload of the shell or the demo never reuse it. */
export function takeEarlyAnswer(): EarlyAnswer | undefined {
  const early = window.__norrinEarly;
  delete window.__norrinEarly;
  return early;
}

/** The snapshot an answer carries, or the ApiError a failed try gives. */
export const earlySnapshot = (a: { status: number; body: unknown }) => unwrap<SpoolerySnapshot>(a.status, a.body);
