// The records the settings screen reads: runtime, AI access, catalogue and dictionary options.

export interface RuntimeInfo {
  runtime_mode: "desktop" | "docker" | string;
  lan_access_enabled: boolean;
  port: number;
  local_url: string;
  lan_urls: string[] | null;
  data_dir: string;
}

export type AIMode = "off" | "read" | "entry" | "stock";

export interface AIEvent {
  time: string;
  action: string;
  success: boolean;
}

export interface AIStatus {
  paired: boolean;
  pending: boolean;
  connected: boolean;
  mode: AIMode;
  available: boolean;
  cli?: string;
  events: AIEvent[];
}

export interface CatalogColor {
  id: number;
  catalog_key: string;
  brand_slug: string;
  brand: string;
  material: string;
  series: string;
  finish: string;
  name: string;
  official_code: string;
  hex: string;
  appearance: string;
  source: "official" | "custom" | string;
  user_overridden: boolean;
  hidden: boolean;
  deprecated: boolean;
  updated_at: string;
}

export interface CatalogBrandSummary {
  brand_slug: string;
  brand: string;
  official_count: number;
  custom_count: number;
  visible_count: number;
}

export interface CatalogState {
  version: string;
  source_url: string;
  last_synced: string;
  summaries: CatalogBrandSummary[];
  colors: CatalogColor[];
}

export interface CatalogSyncPreview {
  remote_version: string;
  current_version: string;
  new_colors: number;
  updated_colors: number;
  deprecated_colors: number;
  skipped_user_edited: number;
  new_brands: string[];
  new_materials: string[];
  total_incoming_count: number;
}

export interface CatalogSyncResult {
  preview: CatalogSyncPreview;
  state: CatalogState;
}

export interface CreateCatalogColorRequest {
  brand: string;
  material: string;
  series: string;
  finish: string;
  name: string;
  official_code: string;
  hex: string;
  appearance: string;
}

export interface DictionaryOption {
  id: number;
  category: string;
  value: string;
  parent_material?: string;
  source: string;
  sort_order: number;
  created_at: string;
}

/** The parts of the filament snapshot this screen uses (the options) or passes on whole (backup). */
export interface FilamentData {
  specs: unknown[];
  batches: unknown[];
  options: DictionaryOption[];
}

export interface AccessoryData {
  items: unknown[];
  batches: unknown[];
  stock_events?: unknown[];
  stock_boxes: unknown[];
  boxes: unknown[];
}
