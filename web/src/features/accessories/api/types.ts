// What the accessory screens send to the server; the records it answers with live in lib.
export * from "../../../lib/accessory-records";

import type { ItemFields } from "../../../lib/accessory-records";

export interface CreateItemRequest extends ItemFields {
  record_purchase: boolean;
  purchase_date: string;
  channel: string;
  purchase_quantity: number;
  total_price: number | null;
  batch_notes: string;
}

export interface BatchFields {
  purchase_date: string;
  channel: string;
  quantity: number;
  total_price: number | null;
  notes: string;
}
