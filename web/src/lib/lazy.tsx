// Code that is loaded apart from the first script can fail to arrive: the server went away, or a
// request for a chunk failed. A failed fetch must not stick, so that once the connection is back
// the next attempt fetches again instead of failing for the rest of the page's life.
import { lazy, type ComponentType, type ErrorInfo } from "react";

/** The code of a part could not be fetched; told apart from errors in rendering it. */
export class PartLoadError extends Error {
  constructor(cause: unknown) {
    super(cause instanceof Error ? cause.message : String(cause), { cause });
    this.name = "PartLoadError";
  }
}

export const isPartLoadError = (e: unknown): e is PartLoadError => e instanceof PartLoadError;

// What browsers and the bundler's preload helper reject a dynamic import with when the module or
// its styles could not be fetched. A module that fetched but threw while it ran is a fault of its
// own and is not among them.
const fetchFailure = /dynamically imported module|importing a module script failed|unable to preload css/i;

function asLoadError(e: unknown): unknown {
  if (isPartLoadError(e)) return e;
  return e instanceof Error && fetchFailure.test(e.message) ? new PartLoadError(e) : e;
}

/** A shared fetch of a module; peek gives the module once it has arrived. */
export interface Retryable<T> {
  (): Promise<T>;
  peek(): T | undefined;
}

/** Shares one fetch of a module among its callers; a failed fetch is forgotten, so the next call tries again. */
export function retryable<T>(load: () => Promise<T>): Retryable<T> {
  let pending: Promise<T> | undefined;
  let value: T | undefined;
  const get = () => {
    pending ??= load().then(
      (v) => (value = v),
      (e: unknown) => {
        pending = undefined;
        throw asLoadError(e);
      },
    );
    return pending;
  };
  return Object.assign(get, { peek: () => value });
}

// Parts whose fetch failed, each with the step that makes it fetch anew on its next render.
const failedParts = new Set<() => void>();

/**
 * Lets every part whose fetch failed fetch again when it next renders: an error boundary calls
 * it on retry. It is not done on any render, since React renders a failed part once more by
 * itself before it gives up, and that would fetch twice for every failure.
 */
export function retryFailedParts(): void {
  const remakes = [...failedParts];
  failedParts.clear();
  for (const remake of remakes) remake();
}

/**
 * A component whose code is fetched the first time it renders. A lazy component remembers a
 * failed fetch for good, so a failed one is replaced by a fresh one on retryFailedParts().
 */
export function lazyPart<P extends object>(
  load: () => Promise<ComponentType<P>>,
  ready?: () => ComponentType<P> | undefined,
): ComponentType<P> {
  const remake = () => {
    Current = make();
  };
  // Once a lazy component has been asked for, every render goes through it: switching a mounted
  // part to another component type would mount it afresh and lose its state.
  let started = false;
  const make = () =>
    lazy(async () => {
      started = true;
      try {
        return { default: await load() };
      } catch (e) {
        failedParts.add(remake);
        throw asLoadError(e);
      }
    });
  let Current = make();
  function LazyPart(props: P) {
    // Code fetched ahead (the shell warms it) is rendered at once: a lazy component suspends on
    // its first render even then, and React holds a revealed fallback back for some 300 ms.
    const Ready = started ? undefined : ready?.();
    return Ready ? <Ready {...props} /> : <Current {...props} />;
  }
  return LazyPart;
}

/** lazyPart for a component of a module fetched through retryable, rendered at once once it is there. */
export function partOf<M, P extends object>(load: Retryable<M>, pick: (m: M) => ComponentType<P>): ComponentType<P> {
  return lazyPart(
    () => load().then(pick),
    () => {
      const m = load.peek();
      return m === undefined ? undefined : pick(m);
    },
  );
}

/**
 * For the root's onCaughtError: a part whose code did not arrive is shown as a notice with a
 * retry and is no fault of the page; any other error an error boundary caught is logged.
 */
export function reportCaughtError(error: unknown, info: ErrorInfo): void {
  if (isPartLoadError(error)) return;
  console.error(error, info.componentStack ?? "");
}
