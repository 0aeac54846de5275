// The browser storage keys of the client, in one place. Storage can be unavailable (private
// modes, full quota): reads then give null and writes are dropped.

export const storageKeys = {
  theme: "norrin-theme",
  locale: "norrin-locale",
  currency: "norrin-currency",
  activeTab: "norrin_active_tab",
  filamentDemo: "norrin-mvp-v1",
  accessoryDemo: "norrin_accessories_demo_v1",
} as const;

export function readStorage(key: string): string | null {
  try {
    return window.localStorage.getItem(key);
  } catch {
    return null;
  }
}

export function writeStorage(key: string, value: string | null): void {
  try {
    if (value === null) window.localStorage.removeItem(key);
    else window.localStorage.setItem(key, value);
  } catch {
    // storage unavailable: the choice lasts for this page only
  }
}
