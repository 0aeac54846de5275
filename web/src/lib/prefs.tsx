// Theme, language and currency of this browser: read from storage, applied to the page, and kept
// in step with the system theme and with other tabs.
import { createContext, useCallback, useContext, useEffect, useMemo, useState, type ReactNode } from "react";
import { setErrorLanguage } from "./api";
import {
  currencySymbol,
  resolveCurrency,
  resolveLocale,
  resolveTheme,
  resolveThemeChoice,
  type Currency,
  type Locale,
  type Theme,
  type ThemeChoice,
} from "./locale";
import { readStorage, storageKeys, writeStorage } from "./storage";

export interface Prefs {
  themeChoice: ThemeChoice;
  theme: Theme;
  locale: Locale;
  /** null means automatic (from the language). */
  currencyChoice: Currency | null;
  currency: Currency;
  symbol: string;
  setThemeChoice(c: ThemeChoice): void;
  setLocale(l: Locale | null): void;
  setCurrency(c: Currency | null): void;
}

const PrefsContext = createContext<Prefs | null>(null);

function systemDark(): boolean {
  try {
    return window.matchMedia("(prefers-color-scheme: dark)").matches;
  } catch {
    return false;
  }
}

/** Applies a theme to the page the same way the early script in index.html does. */
export function applyTheme(choice: ThemeChoice, theme: Theme): void {
  const meta = document.querySelector('meta[name="color-scheme"]');
  meta?.setAttribute("content", choice === "system" ? "light dark" : choice);
  const root = document.documentElement;
  root.setAttribute("data-theme", theme);
  root.classList.toggle("dark", theme === "dark");
}

function browserLanguages(): string[] {
  if (typeof navigator === "undefined") return [];
  if (navigator.languages && navigator.languages.length > 0) return [...navigator.languages];
  return navigator.language ? [navigator.language] : [];
}

function readCurrencyChoice(): Currency | null {
  const stored = readStorage(storageKeys.currency);
  return stored !== null && resolveCurrency(stored, "en") === stored ? (stored as Currency) : null;
}

export function PrefsProvider({ children }: { children: ReactNode }) {
  const [themeChoice, setThemeChoiceState] = useState<ThemeChoice>(() => resolveThemeChoice(readStorage(storageKeys.theme)));
  const [dark, setDark] = useState(systemDark);
  const [storedLocale, setStoredLocale] = useState(() => readStorage(storageKeys.locale));
  const [currencyChoice, setCurrencyChoice] = useState<Currency | null>(readCurrencyChoice);

  useEffect(() => {
    let mq: MediaQueryList | null = null;
    try {
      mq = window.matchMedia("(prefers-color-scheme: dark)");
    } catch {
      return;
    }
    const onChange = (e: MediaQueryListEvent) => setDark(e.matches);
    mq.addEventListener?.("change", onChange);
    return () => mq?.removeEventListener?.("change", onChange);
  }, []);

  useEffect(() => {
    const onStorage = (e: StorageEvent) => {
      if (e.key === storageKeys.theme || e.key === null) setThemeChoiceState(resolveThemeChoice(readStorage(storageKeys.theme)));
      if (e.key === storageKeys.locale || e.key === null) setStoredLocale(readStorage(storageKeys.locale));
      if (e.key === storageKeys.currency || e.key === null) setCurrencyChoice(readCurrencyChoice());
    };
    window.addEventListener("storage", onStorage);
    return () => window.removeEventListener("storage", onStorage);
  }, []);

  const theme = resolveTheme(themeChoice, dark);
  useEffect(() => applyTheme(themeChoice, theme), [themeChoice, theme]);

  const locale = resolveLocale(storedLocale, browserLanguages());
  useEffect(() => {
    document.documentElement.lang = locale;
    setErrorLanguage(locale);
  }, [locale]);
  setErrorLanguage(locale);

  const currency = currencyChoice ?? resolveCurrency(null, locale);

  const setThemeChoice = useCallback((c: ThemeChoice) => {
    writeStorage(storageKeys.theme, c === "system" ? null : c);
    setThemeChoiceState(c);
  }, []);
  const setLocale = useCallback((l: Locale | null) => {
    writeStorage(storageKeys.locale, l);
    setStoredLocale(l);
  }, []);
  const setCurrency = useCallback((c: Currency | null) => {
    writeStorage(storageKeys.currency, c);
    setCurrencyChoice(c);
  }, []);

  const value = useMemo<Prefs>(
    () => ({ themeChoice, theme, locale, currencyChoice, currency, symbol: currencySymbol(currency), setThemeChoice, setLocale, setCurrency }),
    [themeChoice, theme, locale, currencyChoice, currency, setThemeChoice, setLocale, setCurrency],
  );
  return <PrefsContext.Provider value={value}>{children}</PrefsContext.Provider>;
}

export function usePrefs(): Prefs {
  const p = useContext(PrefsContext);
  if (!p) throw new Error("usePrefs outside PrefsProvider");
  return p;
}
