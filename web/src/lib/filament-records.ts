// The filament records as the server sends them (shared: the library, statistics and the demo read them).
export type Appearance = "solid" | "silk" | "matte" | "multicolor" | "transparent";

export interface FilamentSpec {
  id: number;
  brand: string;
  material: string;
  series: string;
  color_name: string;
  official_code: string;
  color_hex: string;
  color_family: string;
  color_appearance: Appearance | string;
  nominal_weight_g: number;
  notes: string;
  created_at: string;
  updated_at: string;
}

export interface PurchaseBatch {
  id: number;
  spec_id: number;
  purchase_date: string;
  channel: string;
  quantity: number;
  unit_price: number | null;
  currency: string;
  packaging: string;
  unopened_count: number;
  opened_count: number;
  depleted_count: number;
  notes: string;
  created_at: string;
  updated_at: string;
}

export type OptionCategory = "brand" | "material" | "series" | "channel";

export interface CustomOption {
  id: number;
  category: OptionCategory | string;
  value: string;
  parent_material?: string;
  source: "official" | "custom" | string;
  sort_order: number;
  created_at: string;
}

export interface SpoolerySnapshot {
  specs: FilamentSpec[];
  batches: PurchaseBatch[];
  options: CustomOption[];
}

export interface CreateFilamentRequest {
  brand: string;
  material: string;
  series: string;
  color_name: string;
  official_code: string;
  color_hex: string;
  color_family: string;
  color_appearance: string;
  nominal_weight_g: number;
  spec_notes: string;
  purchase_date: string;
  channel: string;
  quantity: number;
  unit_price: number | null;
  packaging: string;
  initial_status: "opened" | "unopened";
  batch_notes: string;
}

export interface UpdateSpecRequest {
  brand: string;
  material: string;
  series: string;
  color_name: string;
  official_code: string;
  color_hex: string;
  color_family: string;
  color_appearance: string;
  nominal_weight_g: number;
  notes: string;
}

export interface AddBatchRequest {
  spec_id: number;
  purchase_date: string;
  channel: string;
  quantity: number;
  unit_price: number | null;
  packaging: string;
  initial_status: "opened" | "unopened";
  notes: string;
}

export interface UpdateBatchRequest {
  purchase_date: string;
  channel: string;
  unit_price: number | null;
  packaging: string;
  unopened_count: number;
  opened_count: number;
  depleted_count: number;
  notes: string;
}
