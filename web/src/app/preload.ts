// Loads the shell starts once connected; the screens that show this data read the same cache.
import { api } from "../lib/api";

export const loadCatalog = () => api.get<unknown>("/catalog");
export const loadRuntime = () => api.get<unknown>("/system/runtime");
export const loadAccessorySnapshot = () => api.get<unknown>("/accessories/snapshot");
