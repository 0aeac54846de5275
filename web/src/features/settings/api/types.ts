// The records the settings screen reads: runtime, AI access, catalogue and dictionary options.
import type { CustomOption } from "../../../lib/filament-records";

export type { CatalogColor, CatalogBrandSummary, CatalogState, CatalogSyncPreview, CatalogSyncResult, CreateCatalogColorRequest } from "../../../lib/catalog-records";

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

export type { CustomOption as DictionaryOption } from "../../../lib/filament-records";

/** The parts of the filament snapshot this screen uses (the options) or passes on whole (backup). */
export interface FilamentData {
  specs: unknown[];
  batches: unknown[];
  options: CustomOption[];
}

export interface AccessoryData {
  items: unknown[];
  batches: unknown[];
  stock_events?: unknown[];
  stock_boxes: unknown[];
  boxes: unknown[];
}
