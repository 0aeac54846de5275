// The library's detail panel and forms, loaded when first opened rather than with the library's
// first paint; the shell fetches them once the library is up, so they rarely make anyone wait.
import { lazy } from "react";

const loaders = {
  detail: () => import("./DetailPanel"),
  specForm: () => import("./SpecForm"),
  batchForm: () => import("./BatchForm"),
};

export const loadLibraryParts = () => Promise.all(Object.values(loaders).map((load) => load()));

export const DetailPanel = lazy(() => loaders.detail().then((m) => ({ default: m.DetailPanel })));
export const SpecForm = lazy(() => loaders.specForm().then((m) => ({ default: m.SpecForm })));
export const BatchForm = lazy(() => loaders.batchForm().then((m) => ({ default: m.BatchForm })));
