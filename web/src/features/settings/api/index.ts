// The settings calls. Answers that carry a whole state (runtime, AI, catalogue, filament snapshot)
// replace the cached copy.
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { useMemo } from "react";
import { api } from "../../../lib/api";
import { queryKeys } from "../../../lib/queries";
import type { AccessoryData, AIMode, AIStatus, CatalogState, CatalogSyncPreview, CatalogSyncResult, CreateCatalogColorRequest, FilamentData, RuntimeInfo } from "./types";

export * from "./types";

// The AI settings are answered only to a page of this computer that says it is one.
const aiHeaders = { headers: { "X-NR-Settings": "1" }, noCache: true };

export const loadRuntime = () => api.get<RuntimeInfo>("/system/runtime");
export const loadAI = () => api.get<AIStatus>("/system/ai", aiHeaders);
export const loadCatalog = () => api.get<CatalogState>("/catalog");
export const loadFilament = () => api.get<FilamentData>("/spoolery/snapshot");
export const loadAccessories = () => api.get<AccessoryData>("/accessories/snapshot");

/** True when this page was opened on a loopback address, the only place AI access may be set. */
export function isLoopbackPage(hostname: string = window.location.hostname): boolean {
  const h = hostname.toLowerCase();
  return h === "localhost" || h === "[::1]" || h === "::1" || /^127(\.\d{1,3}){3}$/.test(h);
}

export function useRuntime() {
  return useQuery({ queryKey: queryKeys.runtime, queryFn: loadRuntime });
}
export function useAIStatus(enabled: boolean) {
  return useQuery({ queryKey: queryKeys.ai, queryFn: loadAI, enabled, staleTime: 0, refetchInterval: (q) => (q.state.data?.pending ? 2000 : false) });
}
export function useCatalog() {
  return useQuery({ queryKey: queryKeys.catalog, queryFn: loadCatalog });
}
export function useFilamentOptions() {
  return useQuery({ queryKey: queryKeys.filament, queryFn: loadFilament });
}

export function useSettingsActions() {
  const qc = useQueryClient();
  return useMemo(() => {
    const keep =
      <T,>(key: readonly unknown[]) =>
      (v: T) => {
        qc.setQueryData(key, v);
        return v;
      };
    const keepCatalog = keep<CatalogState>(queryKeys.catalog);
    const keepFilament = keep<FilamentData>(queryKeys.filament);
    return {
      setLan: (enabled: boolean) => api.put<RuntimeInfo>("/system/lan-access", { enabled }).then(keep<RuntimeInfo>(queryKeys.runtime)),
      setAIMode: (mode: AIMode | "revoke") => api.put<AIStatus>("/system/ai", { mode }, aiHeaders).then(keep<AIStatus>(queryKeys.ai)),
      checkCatalog: (sourceUrl: string) => api.post<CatalogSyncPreview>("/catalog/check", { source_url: sourceUrl }),
      syncCatalog: async (sourceUrl: string) => {
        const r = await api.post<CatalogSyncResult>("/catalog/sync", { source_url: sourceUrl });
        keepCatalog(r.state);
        return r.preview;
      },
      importCatalog: async (bundle: unknown) => {
        const r = await api.post<CatalogSyncResult>("/catalog/import", bundle);
        keepCatalog(r.state);
        return r.preview;
      },
      exportCatalog: (includeCustom: boolean) => api.get<unknown>(`/catalog/export?include_custom=${includeCustom ? "true" : "false"}`),
      restoreCatalog: () => api.post<CatalogState>("/catalog/restore").then(keepCatalog),
      addColor: async (req: CreateCatalogColorRequest) => {
        const c = await api.post<{ name: string }>("/catalog/colors", req);
        await qc.invalidateQueries({ queryKey: queryKeys.catalog });
        return c;
      },
      setHidden: (id: number, hidden: boolean) => api.put<CatalogState>(`/catalog/colors/${id}`, { hidden }).then(keepCatalog),
      deleteColor: (id: number) => api.del<CatalogState>(`/catalog/colors/${id}`).then(keepCatalog),
      addOption: (category: string, value: string, parentMaterial: string) =>
        api.post<FilamentData>("/options", { category, value, parent_material: parentMaterial }).then(keepFilament),
      deleteOption: (id: number) => api.del<FilamentData>(`/options/${id}`).then(keepFilament),
      /** Fresh copies of both stores, for the backup file. */
      snapshots: () => Promise.all([loadFilament(), loadAccessories()]),
    };
  }, [qc]);
}
