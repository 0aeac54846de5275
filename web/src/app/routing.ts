// Hash navigation: "#", an optional "/", then a tab name. Without a fragment the last tab opens.
import { useCallback, useEffect, useState } from "react";
import { readStorage, storageKeys, writeStorage } from "../lib/storage";

export type Route = "library" | "purchases" | "accessories" | "stats" | "settings";
export type Tab = "library" | "accessories" | "stats" | "settings";

const names: Record<string, Route> = {
  library: "library",
  overview: "library",
  purchases: "purchases",
  accessories: "accessories",
  stats: "stats",
  settings: "settings",
};

/** The route named by a fragment, or null when it names none. */
export function parseHash(hash: string): Route | null {
  let name = hash.startsWith("#") ? hash.slice(1) : hash;
  if (name.startsWith("/")) name = name.slice(1);
  return Object.hasOwn(names, name) ? names[name] : null;
}

export function initialRoute(hash: string, stored: string | null): Route {
  const fromHash = parseHash(hash);
  if (fromHash) return fromHash;
  if (hash === "" || hash === "#" || hash === "#/") {
    const last = stored ? parseHash(stored) : null;
    if (last) return last;
  }
  return "library";
}

export function tabOf(route: Route): Tab {
  return route === "purchases" ? "library" : route;
}

export function useHashRoute(): [Route, (r: Route) => void] {
  const [route, setRoute] = useState<Route>(() => initialRoute(window.location.hash, readStorage(storageKeys.activeTab)));
  useEffect(() => {
    const onHash = () => setRoute(initialRoute(window.location.hash, readStorage(storageKeys.activeTab)));
    window.addEventListener("hashchange", onHash);
    return () => window.removeEventListener("hashchange", onHash);
  }, []);
  useEffect(() => writeStorage(storageKeys.activeTab, route), [route]);
  const navigate = useCallback((r: Route) => {
    if (parseHash(window.location.hash) !== r) window.location.hash = `/${r}`;
    setRoute(r);
  }, []);
  return [route, navigate];
}
