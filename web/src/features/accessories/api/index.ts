// The accessory calls. Each answers with the whole snapshot, which replaces the cached copy.
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { useMemo } from "react";
import { api } from "../../../lib/api";
import { queryKeys } from "../../../lib/queries";
import type { AccessorySnapshot, BatchFields, CreateItemRequest, ItemFields } from "./types";

export * from "./types";

export const loadAccessories = () => api.get<AccessorySnapshot>("/accessories/snapshot");

export function useAccessorySnapshot() {
  return useQuery({ queryKey: queryKeys.accessories, queryFn: loadAccessories });
}

/** The changes; each stores the answered snapshot and hands it back. */
export function useAccessoryActions() {
  const qc = useQueryClient();
  return useMemo(() => {
    const keep = (s: AccessorySnapshot) => {
      qc.setQueryData(queryKeys.accessories, s);
      return s;
    };
    return {
      async create(req: CreateItemRequest) {
        const r = await api.post<{ created_item_id: number; snapshot: AccessorySnapshot }>("/accessories", req);
        keep(r.snapshot);
        return r.created_item_id;
      },
      update: (id: number, req: ItemFields) => api.put<AccessorySnapshot>(`/accessories/${id}`, req).then(keep),
      adjust: (id: number, body: { mode: "delta"; delta: number } | { mode: "set"; quantity: number }) =>
        api.post<AccessorySnapshot>(`/accessories/${id}/adjust-stock`, body).then(keep),
      undo: (eventId: number) => api.post<AccessorySnapshot>(`/accessories/events/${eventId}/undo`).then(keep),
      remove: (ids: number[]) => api.post<AccessorySnapshot>("/accessories/batch-delete", { item_ids: ids }).then(keep),
      restock: (itemId: number, b: BatchFields) => api.post<AccessorySnapshot>("/accessories/batches", { item_id: itemId, ...b }).then(keep),
      updateBatch: (id: number, b: BatchFields) => api.put<AccessorySnapshot>(`/accessories/batches/${id}`, b).then(keep),
      deleteBatch: (id: number) => api.del<AccessorySnapshot>(`/accessories/batches/${id}`).then(keep),
    };
  }, [qc]);
}
