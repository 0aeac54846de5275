// The typed two-language dictionary: one file per feature in this folder, each exporting
// `zhCN` and `en` with identical keys (the English object is typed after the Chinese one, and a
// unit test checks every file at run time too).
import { usePrefs } from "../lib/prefs";
import type { Locale } from "../lib/locale";

export type Messages<T> = { [K in keyof T]: T[K] extends string ? string : Messages<T[K]> };

export interface Dictionary<T> {
  zhCN: T;
  en: Messages<T>;
}

export function pick<T>(dict: Dictionary<T>, locale: Locale): T {
  return (locale === "zh-CN" ? dict.zhCN : dict.en) as T;
}

/** The current language's messages of one feature dictionary. */
export function useMessages<T>(dict: Dictionary<T>): T {
  return pick(dict, usePrefs().locale);
}

/** Fills "{name}" placeholders. */
export function fmt(template: string, vars: Record<string, string | number>): string {
  return template.replace(/\{(\w+)\}/g, (m, k: string) => (k in vars ? String(vars[k]) : m));
}
