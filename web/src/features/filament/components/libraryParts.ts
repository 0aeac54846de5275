// The library's detail panel and forms, loaded when first opened rather than with the library's
// first paint; the shell fetches them once the library is up, so they rarely make anyone wait.
import { partOf, retryable } from "../../../lib/lazy";

const loaders = {
  detail: retryable(() => import("./DetailPanel")),
  specForm: retryable(() => import("./SpecForm")),
  batchForm: retryable(() => import("./BatchForm")),
};

export const loadLibraryParts = () => Promise.all(Object.values(loaders).map((load) => load()));

export const DetailPanel = partOf(loaders.detail, (m) => m.DetailPanel);
export const SpecForm = partOf(loaders.specForm, (m) => m.SpecForm);
export const BatchForm = partOf(loaders.batchForm, (m) => m.BatchForm);
