import { describe, expect, it } from "vitest";

// Every dictionary file of this folder, found at build time so a new feature's file is checked too.
const modules = import.meta.glob<Record<string, unknown>>(["./*.ts", "!./index.ts", "!./*.test.ts"], { eager: true });

function shape(v: unknown, prefix = ""): string[] {
  if (typeof v === "string") return [prefix];
  if (typeof v !== "object" || v === null) return [`${prefix}:<${typeof v}>`];
  return Object.keys(v)
    .sort()
    .flatMap((k) => shape((v as Record<string, unknown>)[k], prefix ? `${prefix}.${k}` : k));
}

function placeholders(v: unknown, prefix = ""): string[] {
  if (typeof v === "string") return [...v.matchAll(/\{(\w+)\}/g)].map((m) => `${prefix}{${m[1]}}`).sort();
  if (typeof v !== "object" || v === null) return [];
  return Object.keys(v)
    .sort()
    .flatMap((k) => placeholders((v as Record<string, unknown>)[k], prefix ? `${prefix}.${k}` : k));
}

function empties(v: unknown, prefix = ""): string[] {
  if (typeof v === "string") return v.trim() === "" ? [prefix] : [];
  if (typeof v !== "object" || v === null) return [];
  return Object.keys(v).flatMap((k) => empties((v as Record<string, unknown>)[k], prefix ? `${prefix}.${k}` : k));
}

describe("dictionaries", () => {
  const entries = Object.entries(modules);
  it("finds the dictionary files", () => {
    expect(entries.length).toBeGreaterThan(0);
  });
  it.each(entries)("%s has the same keys, placeholders and no empty text in both languages", (_file, mod) => {
    expect(mod.zhCN, "exports zhCN").toBeTypeOf("object");
    expect(mod.en, "exports en").toBeTypeOf("object");
    expect(shape(mod.en)).toEqual(shape(mod.zhCN));
    expect(placeholders(mod.en)).toEqual(placeholders(mod.zhCN));
    expect(empties(mod.zhCN)).toEqual([]);
    expect(empties(mod.en)).toEqual([]);
  });
});
