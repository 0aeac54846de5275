// The accessory records as the server sends them: every change answers with the whole snapshot
// (shared: the accessories screens and the demo read them).

/** The fields of an item that a user fills in; the server adds its id and times. */
export interface ItemFields {
  category: string;
  name: string;
  spec_size: string;
  material_finish: string;
  unit: string;
  quantity: number;
  low_stock_threshold: number;
  location: string;
  purchase_url: string;
  notes: string;
}

export interface AccessoryItem extends ItemFields {
  id: number;
  created_at: string;
  updated_at: string;
}

export interface AccessoryBatch {
  id: number;
  item_id: number;
  purchase_date: string;
  channel: string;
  quantity: number;
  total_price: number | null;
  currency: string;
  notes: string;
  created_at: string;
  updated_at: string;
}

export interface AccessoryEvent {
  id: number;
  item_id: number;
  name: string;
  spec_size: string;
  unit: string;
  mode: "delta" | "set" | string;
  before_qty: number;
  after_qty: number;
  created_at: string;
  undone_at: string;
  can_undo: boolean;
}

export interface BoxLine {
  spec_size: string;
  item_id: number;
  before: number;
  quantity: number;
  after: number;
}

/** What a box import is asked with; its receipt keeps it as given. */
export interface BoxInput {
  name: string;
  category: string;
  material_finish: string;
  unit: string;
  location: string;
  lines: string;
  total_price: string;
  purchase_date: string;
  channel: string;
}

export interface BoxReceipt {
  request_id: string;
  input: BoxInput;
  rows: BoxLine[];
  total_qty: number;
  total_cents: number | null;
  revision: string;
}

export interface AccessorySnapshot {
  /** Absent only from servers too old to keep a stock history. */
  stock_events?: AccessoryEvent[];
  adjustment_id?: number;
  stock_boxes: BoxReceipt[];
  boxes: BoxReceipt[];
  items: AccessoryItem[];
  batches: AccessoryBatch[];
}
