// The batch form's draft: what its fields hold, the checks the server would apply, and the
// request bodies built from it. A new batch takes a quantity and a state; an edited one its
// three counts.
import type * as text from "../../../i18n/filament";
import { today } from "../../../lib/format";
import type { AddBatchRequest, PurchaseBatch, UpdateBatchRequest } from "../api/types";

export interface BatchDraft {
  purchase_date: string;
  channel: string;
  quantity: string;
  unit_price: string;
  packaging: string;
  initial_status: "unopened" | "opened";
  unopened: string;
  opened: string;
  depleted: string;
  notes: string;
}

export type BatchErrors = Partial<Record<keyof BatchDraft, string>>;

export function batchDraftOf(batch: PurchaseBatch | null): BatchDraft {
  return {
    purchase_date: batch?.purchase_date ?? today(),
    channel: batch?.channel ?? "",
    quantity: "1",
    unit_price: batch?.unit_price === null || batch?.unit_price === undefined ? "" : String(batch.unit_price),
    packaging: batch?.packaging ?? "带盘装",
    initial_status: "unopened",
    unopened: String(batch?.unopened_count ?? 0),
    opened: String(batch?.opened_count ?? 0),
    depleted: String(batch?.depleted_count ?? 0),
    notes: batch?.notes ?? "",
  };
}

const whole = (v: string) => /^\d+$/.test(v.trim());

/** The spools the three counts add up to, or 0 while one of them is not a whole number. */
export const countedTotal = (d: BatchDraft) => ([d.unopened, d.opened, d.depleted].every(whole) ? Number(d.unopened) + Number(d.opened) + Number(d.depleted) : 0);

export function validateBatchDraft(d: BatchDraft, editing: boolean, t: typeof text.zhCN.form): BatchErrors {
  const errs: BatchErrors = {};
  if (d.unit_price.trim() && !(Number.isFinite(Number(d.unit_price)) && Number(d.unit_price) >= 0)) errs.unit_price = t.priceInvalid;
  if (editing) {
    for (const k of ["unopened", "opened", "depleted"] as const) if (!whole(d[k])) errs[k] = t.countsInvalid;
    if (!errs.unopened && !errs.opened && !errs.depleted && Number(d.unopened) + Number(d.opened) + Number(d.depleted) < 1) errs.unopened = t.countsInvalid;
  } else if (!whole(d.quantity) || Number(d.quantity) < 1) errs.quantity = t.quantityInvalid;
  return errs;
}

const price = (d: BatchDraft) => (d.unit_price.trim() ? Number(d.unit_price) : null);

export const updateBatchBody = (d: BatchDraft): UpdateBatchRequest => ({
  purchase_date: d.purchase_date,
  channel: d.channel.trim(),
  unit_price: price(d),
  packaging: d.packaging,
  unopened_count: Number(d.unopened),
  opened_count: Number(d.opened),
  depleted_count: Number(d.depleted),
  notes: d.notes,
});

export const addBatchBody = (d: BatchDraft, specId: number): AddBatchRequest => ({
  spec_id: specId,
  purchase_date: d.purchase_date,
  channel: d.channel.trim(),
  quantity: Number(d.quantity),
  unit_price: price(d),
  packaging: d.packaging,
  initial_status: d.initial_status,
  notes: d.notes,
});
