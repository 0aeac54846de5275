// The colour catalogue as the server answers it: the settings browse and change it, the
// new-filament form picks from it.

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
