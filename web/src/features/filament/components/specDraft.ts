// The spec form's draft: what the fields hold, the checks the server would apply, and the
// request bodies built from it.
import type * as text from "../../../i18n/filament";
import { today } from "../../../lib/format";
import type { CreateFilamentRequest, FilamentSpec, UpdateSpecRequest } from "../api/types";

export const appearances = ["solid", "matte", "silk", "transparent", "multicolor"] as const;

export interface Draft {
  brand: string;
  material: string;
  series: string;
  color_name: string;
  official_code: string;
  color_hex: string;
  color_family: string;
  color_appearance: string;
  nominal_weight_g: string;
  notes: string;
  quantity: string;
  unit_price: string;
  purchase_date: string;
  channel: string;
  packaging: string;
  initial_status: "unopened" | "opened";
  batch_notes: string;
}

export function draftOf(spec: FilamentSpec | null): Draft {
  return {
    brand: spec?.brand ?? "",
    material: spec?.material ?? "",
    series: spec?.series ?? "",
    color_name: spec?.color_name ?? "",
    official_code: spec?.official_code ?? "",
    color_hex: spec?.color_hex ?? "#",
    color_family: spec?.color_family ?? "",
    color_appearance: spec?.color_appearance ?? "solid",
    nominal_weight_g: String(spec?.nominal_weight_g ?? 1000),
    notes: spec?.notes ?? "",
    quantity: "1",
    unit_price: "",
    purchase_date: today(),
    channel: "",
    packaging: "带盘装",
    initial_status: "unopened",
    batch_notes: "",
  };
}

export const hexPattern = /^#[0-9a-fA-F]{6}$/;

/** The form's checks, the same the server applies, so that most mistakes never leave the page. */
export function validateSpecDraft(d: Draft, withPurchase: boolean, t: typeof text.zhCN.form): Partial<Record<keyof Draft, string>> {
  const e: Partial<Record<keyof Draft, string>> = {};
  for (const k of ["brand", "material", "color_name", "color_family"] as const) if (!d[k].trim()) e[k] = t.required;
  if (!hexPattern.test(d.color_hex.trim())) e.color_hex = t.hexInvalid;
  if (d.nominal_weight_g.trim() && !/^\d+$/.test(d.nominal_weight_g.trim())) e.nominal_weight_g = t.weightInvalid;
  if (d.nominal_weight_g.trim() && Number(d.nominal_weight_g) <= 0) e.nominal_weight_g = t.weightInvalid;
  if (withPurchase) {
    if (!/^\d+$/.test(d.quantity.trim()) || Number(d.quantity) < 1) e.quantity = t.quantityInvalid;
    if (d.unit_price.trim() && !(Number.isFinite(Number(d.unit_price)) && Number(d.unit_price) >= 0)) e.unit_price = t.priceInvalid;
  }
  return e;
}

/** The spec's own fields, trimmed as the server stores them; the weight defaults to 1000 g. */
export function specBody(d: Draft): Omit<UpdateSpecRequest, "notes"> {
  return {
    brand: d.brand.trim(),
    material: d.material.trim(),
    series: d.series.trim(),
    color_name: d.color_name.trim(),
    official_code: d.official_code.trim(),
    color_hex: d.color_hex.trim().toUpperCase(),
    color_family: d.color_family.trim(),
    color_appearance: d.color_appearance,
    nominal_weight_g: d.nominal_weight_g.trim() ? Number(d.nominal_weight_g) : 1000,
  };
}

export const updateBody = (d: Draft): UpdateSpecRequest => ({ ...specBody(d), notes: d.notes });

/** A new spec with its first purchase. */
export function createBody(d: Draft): CreateFilamentRequest {
  return {
    ...specBody(d),
    spec_notes: d.notes,
    purchase_date: d.purchase_date,
    channel: d.channel.trim(),
    quantity: Number(d.quantity),
    unit_price: d.unit_price.trim() ? Number(d.unit_price) : null,
    packaging: d.packaging,
    initial_status: d.initial_status,
    batch_notes: d.batch_notes,
  };
}
