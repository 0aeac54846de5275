import { describe, expect, it } from "vitest";
import { currencySymbol, resolveCurrency, resolveLocale, resolveTheme, resolveThemeChoice } from "./locale";

describe("language and currency", () => {
  it.each([
    { stored: null, langs: ["zh-TW", "en"], locale: "zh-CN", symbol: "¥" },
    { stored: null, langs: ["zh"], locale: "zh-CN", symbol: "¥" },
    { stored: null, langs: ["ZH-hk"], locale: "zh-CN", symbol: "¥" },
    { stored: null, langs: ["de-DE", "zh-CN"], locale: "en", symbol: "$" },
    { stored: null, langs: [], locale: "en", symbol: "$" },
    { stored: "en", langs: ["zh-CN"], locale: "en", symbol: "$" },
    { stored: "zh-CN", langs: ["fr"], locale: "zh-CN", symbol: "¥" },
    { stored: "fr", langs: ["fr"], locale: "en", symbol: "$" },
  ] as const)("stored $stored, browser $langs → $locale", ({ stored, langs, locale, symbol }) => {
    const l = resolveLocale(stored, langs);
    expect(l).toBe(locale);
    expect(currencySymbol(resolveCurrency(null, l))).toBe(symbol);
  });

  it.each([
    { stored: "EUR", locale: "zh-CN", currency: "EUR", symbol: "€" },
    { stored: "GBP", locale: "en", currency: "GBP", symbol: "£" },
    { stored: "JPY", locale: "en", currency: "JPY", symbol: "¥" },
    { stored: "usd", locale: "zh-CN", currency: "CNY", symbol: "¥" },
    { stored: "", locale: "en", currency: "USD", symbol: "$" },
  ] as const)("stored currency $stored with $locale → $currency", ({ stored, locale, currency, symbol }) => {
    const c = resolveCurrency(stored, locale);
    expect(c).toBe(currency);
    expect(currencySymbol(c)).toBe(symbol);
  });
});

describe("theme", () => {
  it.each([
    { stored: "dark", systemDark: false, theme: "dark" },
    { stored: "light", systemDark: true, theme: "light" },
    { stored: null, systemDark: true, theme: "dark" },
    { stored: null, systemDark: false, theme: "light" },
    { stored: "blue", systemDark: true, theme: "dark" },
  ] as const)("stored $stored, system dark $systemDark → $theme", ({ stored, systemDark, theme }) => {
    expect(resolveTheme(resolveThemeChoice(stored), systemDark)).toBe(theme);
  });
});
