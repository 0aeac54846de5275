// One function per filament route; each change answers with the whole snapshot.
import { api } from "../../../lib/api";
import type { AddBatchRequest, CreateFilamentRequest, SpoolerySnapshot, UpdateBatchRequest, UpdateSpecRequest } from "./types";

export * from "./types";

export const loadFilamentSnapshot = () => api.get<SpoolerySnapshot>("/spoolery/snapshot");
export const createSpec = (body: CreateFilamentRequest) => api.post<{ created_spec_id: number; snapshot: SpoolerySnapshot }>("/specs", body);
export const updateSpec = (id: number, body: UpdateSpecRequest) => api.put<SpoolerySnapshot>(`/specs/${id}`, body);
export const openSpool = (id: number) => api.post<SpoolerySnapshot>(`/specs/${id}/open-spool`);
export const depleteSpool = (id: number) => api.post<SpoolerySnapshot>(`/specs/${id}/deplete-spool`);
export const depleteSpecs = (ids: number[]) => api.post<SpoolerySnapshot>("/specs/batch-deplete", { spec_ids: ids });
export const deleteSpecs = (ids: number[]) => api.post<SpoolerySnapshot>("/specs/batch-delete", { spec_ids: ids });
export const addBatch = (body: AddBatchRequest) => api.post<SpoolerySnapshot>("/batches", body);
export const updateBatch = (id: number, body: UpdateBatchRequest) => api.put<SpoolerySnapshot>(`/batches/${id}`, body);
export const deleteBatch = (id: number) => api.del<SpoolerySnapshot>(`/batches/${id}`);
export const addOption = (category: string, value: string, parent_material = "") => api.post<SpoolerySnapshot>("/options", { category, value, parent_material });
export const deleteOption = (id: number) => api.del<SpoolerySnapshot>(`/options/${id}`);
