// Language and currency choice: the stored one wins, else the browser's first language decides.

export type Locale = "zh-CN" | "en";
export type Currency = "CNY" | "USD" | "EUR" | "GBP" | "JPY";
export type ThemeChoice = "light" | "dark" | "system";
export type Theme = "light" | "dark";

export const currencies: readonly Currency[] = ["CNY", "USD", "EUR", "GBP", "JPY"];

const symbols: Record<Currency, string> = { CNY: "¥", USD: "$", EUR: "€", GBP: "£", JPY: "¥" };

export function resolveLocale(stored: string | null, browserLanguages: readonly string[]): Locale {
  if (stored === "zh-CN" || stored === "en") return stored;
  const first = (browserLanguages[0] ?? "").toLowerCase();
  return first.startsWith("zh") ? "zh-CN" : "en";
}

export function resolveCurrency(stored: string | null, locale: Locale): Currency {
  if (stored !== null && (currencies as readonly string[]).includes(stored)) return stored as Currency;
  return locale === "zh-CN" ? "CNY" : "USD";
}

export function currencySymbol(c: Currency): string {
  return symbols[c];
}

export function resolveThemeChoice(stored: string | null): ThemeChoice {
  return stored === "light" || stored === "dark" ? stored : "system";
}

export function resolveTheme(choice: ThemeChoice, systemDark: boolean): Theme {
  if (choice === "system") return systemDark ? "dark" : "light";
  return choice;
}
