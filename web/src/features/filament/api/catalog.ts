// The catalogue colours the new-filament form picks from (the shell loads GET /catalog once
// connected; this reads the same cache entry).
import { api } from "../../../lib/api";
import type { CatalogState } from "../../../lib/catalog-records";

export type { CatalogColor, CatalogState } from "../../../lib/catalog-records";

export const loadCatalog = () => api.get<CatalogState>("/catalog");
