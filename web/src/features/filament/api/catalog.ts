// The catalogue colours the new-filament form picks from (the shell loads GET /catalog once
// connected; this reads the same cache entry).
import { api } from "../../../lib/api";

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
  source: string;
  user_overridden: boolean;
  hidden: boolean;
  deprecated: boolean;
  updated_at: string;
}

export interface CatalogState {
  version: string;
  source_url: string;
  last_synced: string;
  colors: CatalogColor[];
}

export const loadCatalog = () => api.get<CatalogState>("/catalog");
