// The screens other than the library, loaded apart from the first script: the library's first
// paint should not wait for the code of settings, statistics, accessories, the box import, or
// the library's own detail panel, forms and dialogs.
// Once the library is up they are fetched in the background, so a tab opens without a wait.
import { lazy } from "react";
import { loadDialog } from "../components/ui/Dialog";
import { loadLibraryParts } from "../features/filament/components/libraryParts";

const loaders = {
  accessories: () => import("../features/accessories"),
  settings: () => import("../features/settings"),
  stats: () => import("../features/stats/components/StatsPage"),
  ai: () => import("../features/ai/components/AiExamples"),
  box: () => import("../features/box/components/BoxImportDialog"),
};
// Parts of the library itself that wait for their first use: its detail, its forms and dialogs.
const parts = [loadLibraryParts, loadDialog];

export const AccessoriesPage = lazy(() => loaders.accessories().then((m) => ({ default: m.AccessoriesPage })));
export const SettingsPage = lazy(() => loaders.settings().then((m) => ({ default: m.SettingsPage })));
export const StatsPage = lazy(() => loaders.stats().then((m) => ({ default: m.StatsPage })));
export const AiExamples = lazy(() => loaders.ai().then((m) => ({ default: m.AiExamples })));
export const BoxImportDialog = lazy(() => loaders.box().then((m) => ({ default: m.BoxImportDialog })));

/** Fetches every screen's code once the browser is idle; a failure is left to the screen's own load. */
export function warmScreens(): () => void {
  const run = () => {
    for (const load of [...Object.values(loaders), ...parts]) void load().catch(() => {});
  };
  if (typeof requestIdleCallback === "function") {
    const id = requestIdleCallback(run, { timeout: 2000 });
    return () => cancelIdleCallback(id);
  }
  const id = window.setTimeout(run, 200);
  return () => window.clearTimeout(id);
}
