import { act, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { Suspense, type ComponentType } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { PartBoundary } from "../components/ui/PartBoundary";
import * as uiText from "../i18n/ui";
import { PrefsProvider } from "./prefs";
import { storageKeys } from "./storage";
import { isPartLoadError, lazyPart, partOf, reportCaughtError, retryable } from "./lazy";

// What a browser rejects import() with when the chunk request fails.
const chunkFailure = () => new TypeError("Failed to fetch dynamically imported module: /assets/part.js");

/** A loader that fails the given number of times before it yields `value`. */
function flaky<T>(failures: number, value: T) {
  const load = vi.fn(async () => {
    if (load.mock.calls.length <= failures) throw chunkFailure();
    return value;
  });
  return load;
}

afterEach(() => vi.restoreAllMocks());

describe("retryable", () => {
  it("forgets a failed fetch, so the next call fetches again and succeeds", async () => {
    const load = flaky(1, "module");
    const get = retryable(load);
    const first = await get().catch((e: unknown) => e);
    expect(isPartLoadError(first)).toBe(true);
    expect((first as Error).cause).toBeInstanceOf(TypeError);
    await expect(get()).resolves.toBe("module");
    expect(load).toHaveBeenCalledTimes(2);
  });

  it("shares one fetch among callers and keeps a success", async () => {
    const load = flaky(0, "module");
    const get = retryable(load);
    const [a, b] = await Promise.all([get(), get()]);
    expect([a, b, await get()]).toEqual(["module", "module", "module"]);
    expect(load).toHaveBeenCalledTimes(1);
  });

  it.each([
    ["Chromium", new TypeError("Failed to fetch dynamically imported module: http://x/assets/a.js"), true],
    ["Firefox", new TypeError("error loading dynamically imported module: http://x/assets/a.js"), true],
    ["WebKit", new TypeError("Importing a module script failed."), true],
    ["missing styles", new Error("Unable to preload CSS for /assets/a.css"), true],
    ["a module that threw while it ran", new TypeError("x.map is not a function"), false],
  ])("tells a load failure (%s) from other errors", async (_name, error, loadFailure) => {
    const got = await retryable(() => Promise.reject(error))().catch((e: unknown) => e);
    expect(isPartLoadError(got)).toBe(loadFailure);
    if (!loadFailure) expect(got).toBe(error);
  });
});

function Part({ word }: { word: string }) {
  return <p>part says {word}</p>;
}

function mount(load: () => Promise<typeof Part>, onCaughtError = reportCaughtError) {
  const Lazy = lazyPart(load);
  return render(
    <PrefsProvider>
      <PartBoundary>
        <Suspense fallback={<p>loading</p>}>
          <Lazy word="hello" />
        </Suspense>
      </PartBoundary>
    </PrefsProvider>,
    { onCaughtError },
  );
}

describe.each([
  ["zh-CN", uiText.zhCN.part],
  ["en", uiText.en.part],
] as const)("a lazily loaded part in its error boundary (%s)", (locale, text) => {
  beforeEach(() => window.localStorage.setItem(storageKeys.locale, locale));

  it("shows the notice when its code fails to arrive, and the part once retried", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    const load = flaky(1, Part);
    mount(load);
    expect((await screen.findByRole("alert")).textContent).toContain(text.failed);
    expect(screen.queryByText(/part says/)).toBeNull();
    // One failure, one fetch: React's own second render of the failed part fetches nothing.
    expect(load).toHaveBeenCalledTimes(1);
    await userEvent.click(screen.getByRole("button", { name: text.retry }));
    expect(await screen.findByText("part says hello")).toBeTruthy();
    expect(screen.queryByRole("alert")).toBeNull();
    expect(load).toHaveBeenCalledTimes(2);
    // A failed fetch is expected when the connection drops: it is no error to log.
    expect(error).not.toHaveBeenCalled();
  });

  it("keeps failing while the code stays away, and loads once it is back", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const load = flaky(2, Part);
    mount(load);
    await screen.findByRole("alert");
    await userEvent.click(screen.getByRole("button", { name: text.retry }));
    await screen.findByRole("alert");
    await userEvent.click(screen.getByRole("button", { name: text.retry }));
    expect(await screen.findByText("part says hello")).toBeTruthy();
    expect(load).toHaveBeenCalledTimes(3);
  });

  it("fetches again when a failed part is put away and opened anew", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const load = flaky(1, Part);
    const Lazy = lazyPart(load);
    const tree = (shown: boolean) => (
      <PrefsProvider>
        {shown ? (
          <PartBoundary>
            <Suspense fallback={null}>
              <Lazy word="again" />
            </Suspense>
          </PartBoundary>
        ) : null}
      </PrefsProvider>
    );
    const view = render(tree(true), { onCaughtError: reportCaughtError });
    await screen.findByRole("alert");
    view.rerender(tree(false));
    view.rerender(tree(true));
    expect(await screen.findByText("part says again")).toBeTruthy();
    expect(load).toHaveBeenCalledTimes(2);
  });

  it("shows a render error with the same notice and logs it", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    const fault = new Error("broken part");
    function Broken(): never {
      throw fault;
    }
    await act(async () => {
      mount(async () => Broken);
    });
    expect((await screen.findByRole("alert")).textContent).toContain(text.failed);
    expect(error.mock.calls.some((args) => args[0] === fault)).toBe(true);
  });
});

describe("partOf", () => {
  const tree = (Lazy: ComponentType<{ word: string }>) => (
    <Suspense fallback={<p>loading</p>}>
      <Lazy word="hi" />
    </Suspense>
  );

  it("renders code fetched ahead at once, without suspending", async () => {
    const load = retryable(async () => ({ Part }));
    await load();
    render(tree(partOf(load, (m) => m.Part)));
    // In the first commit already: no fallback, no wait for React to reveal the part.
    expect(screen.getByText("part says hi")).toBeTruthy();
    expect(screen.queryByText("loading")).toBeNull();
  });

  it("fetches on first render when nothing was fetched ahead, and keeps that component", async () => {
    const fetched = vi.fn(async () => ({ Part }));
    const Lazy = partOf(retryable(fetched), (m) => m.Part);
    const { rerender } = render(tree(Lazy));
    expect(screen.getByText("loading")).toBeTruthy();
    expect(await screen.findByText("part says hi")).toBeTruthy();
    const shown = screen.getByText("part says hi");
    rerender(tree(Lazy));
    // The same element: the part was not mounted afresh when its code became available.
    expect(screen.getByText("part says hi")).toBe(shown);
    expect(fetched).toHaveBeenCalledTimes(1);
  });
});
