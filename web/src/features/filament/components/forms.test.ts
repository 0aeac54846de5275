// The spec and batch forms' drafts: the checks that keep what the server would refuse on the
// page, and the request bodies they send.
import { describe, expect, it } from "vitest";
import * as text from "../../../i18n/filament";
import type { PurchaseBatch } from "../api/types";
import { addBatchBody, batchDraftOf, countedTotal, updateBatchBody, validateBatchDraft, type BatchDraft } from "./batchDraft";
import { createBody, draftOf, updateBody, validateSpecDraft, type Draft } from "./specDraft";

const m = text.zhCN.form;

const spec = (over: Partial<Draft> = {}): Draft => ({
  ...draftOf(null),
  brand: " Bambu Lab ",
  material: "PLA",
  series: "Matte ",
  color_name: " Charcoal",
  official_code: " 11101 ",
  color_hex: "#1a2b3c ",
  color_family: "黑色",
  ...over,
});

describe("validateSpecDraft", () => {
  it.each<[string, Partial<Draft>, boolean, Record<string, string>]>([
    ["a complete new spec", {}, true, {}],
    ["blank required fields", { brand: " ", material: "", color_name: "", color_family: "" }, true, { brand: m.required, material: m.required, color_name: m.required, color_family: m.required }],
    ["a short hex", { color_hex: "#12345" }, false, { color_hex: m.hexInvalid }],
    ["a hex without #", { color_hex: "1A2B3C" }, false, { color_hex: m.hexInvalid }],
    ["a fractional weight", { nominal_weight_g: "750.5" }, false, { nominal_weight_g: m.weightInvalid }],
    ["a zero weight", { nominal_weight_g: "0" }, false, { nominal_weight_g: m.weightInvalid }],
    ["an empty weight (the default)", { nominal_weight_g: " " }, false, {}],
    ["no spools", { quantity: "0" }, true, { quantity: m.quantityInvalid }],
    ["no spools, but no purchase asked", { quantity: "0" }, false, {}],
    ["a negative price", { unit_price: "-1" }, true, { unit_price: m.priceInvalid }],
    ["a price that is no number", { unit_price: "12,5" }, true, { unit_price: m.priceInvalid }],
  ])("%s", (_, over, withPurchase, errors) => {
    expect(validateSpecDraft(spec(over), withPurchase, m)).toEqual(errors);
  });
});

describe("spec request bodies", () => {
  it("trims the spec's fields, upper-cases the hex and takes 1000 g for an empty weight", () => {
    expect(updateBody(spec({ nominal_weight_g: "", notes: " keep " }))).toEqual({
      brand: "Bambu Lab",
      material: "PLA",
      series: "Matte",
      color_name: "Charcoal",
      official_code: "11101",
      color_hex: "#1A2B3C",
      color_family: "黑色",
      color_appearance: "solid",
      nominal_weight_g: 1000,
      notes: " keep ",
    });
  });

  it.each([
    ["", null],
    ["59.9", 59.9],
  ])("a new spec with the price %j sends %j", (price, sent) => {
    const body = createBody(spec({ quantity: "3", unit_price: price, channel: " 淘宝 ", nominal_weight_g: "750", notes: "n", batch_notes: "b", initial_status: "opened" }));
    expect(body).toMatchObject({ quantity: 3, unit_price: sent, channel: "淘宝", nominal_weight_g: 750, spec_notes: "n", batch_notes: "b", initial_status: "opened", packaging: "带盘装" });
    expect(body).not.toHaveProperty("notes");
  });
});

const stored: PurchaseBatch = { id: 7, spec_id: 3, purchase_date: "2026-05-01", channel: "京东", quantity: 4, unit_price: 0, currency: "CNY", packaging: "真空", unopened_count: 1, opened_count: 2, depleted_count: 1, notes: "x", created_at: "", updated_at: "" };
const batch = (over: Partial<BatchDraft> = {}): BatchDraft => ({ ...batchDraftOf(stored), ...over });

describe("batch drafts", () => {
  it("an edited batch starts from its stored counts, and a price of 0 stays 0", () => {
    expect(batchDraftOf(stored)).toMatchObject({ unopened: "1", opened: "2", depleted: "1", unit_price: "0", packaging: "真空", notes: "x" });
    expect(batchDraftOf(null)).toMatchObject({ quantity: "1", unit_price: "", packaging: "带盘装", initial_status: "unopened", unopened: "0" });
  });

  it.each<[string, Partial<BatchDraft>, boolean, Record<string, string>]>([
    ["stored counts", {}, true, {}],
    ["all counts zero", { unopened: "0", opened: "0", depleted: "0" }, true, { unopened: m.countsInvalid }],
    ["a count that is no whole number", { opened: "1.5" }, true, { opened: m.countsInvalid }],
    ["a negative count", { depleted: "-1" }, true, { depleted: m.countsInvalid }],
    ["counts are not checked for a new batch", { unopened: "x" }, false, {}],
    ["no spools in a new batch", { quantity: "0" }, false, { quantity: m.quantityInvalid }],
    ["a negative price", { unit_price: "-0.5" }, false, { unit_price: m.priceInvalid }],
  ])("%s", (_, over, editing, errors) => {
    expect(validateBatchDraft(batch(over), editing, m)).toEqual(errors);
  });

  it.each([
    [{}, 4],
    [{ opened: "x" }, 0],
    [{ unopened: " 3 " }, 6],
  ])("counts %j add up to %i", (over, total) => {
    expect(countedTotal(batch(over))).toBe(total);
  });

  it("sends the counts of an edited batch and the quantity of a new one", () => {
    expect(updateBatchBody(batch({ channel: " 淘宝 ", unit_price: "" }))).toEqual({ purchase_date: "2026-05-01", channel: "淘宝", unit_price: null, packaging: "真空", unopened_count: 1, opened_count: 2, depleted_count: 1, notes: "x" });
    expect(addBatchBody(batch({ quantity: "2", unit_price: "45.5", initial_status: "opened" }), 3)).toEqual({ spec_id: 3, purchase_date: "2026-05-01", channel: "京东", quantity: 2, unit_price: 45.5, packaging: "真空", initial_status: "opened", notes: "x" });
  });
});
