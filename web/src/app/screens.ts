// The screens other than the library, loaded apart from the first script: the library's first
// paint should not wait for the code of settings, statistics, accessories, the box import, or
// the library's own detail panel, forms and dialogs.
// Once the library is up they are fetched in the background, so a tab opens without a wait.
import { partOf, retryable } from "../lib/lazy";
import { loadDialog } from "../components/ui/Dialog";
import { loadLibraryParts } from "../features/filament/components/libraryParts";

const loaders = {
  accessories: retryable(() => import("../features/accessories")),
  settings: retryable(() => import("../features/settings")),
  stats: retryable(() => import("../features/stats/components/StatsPage")),
  ai: retryable(() => import("../features/ai/components/AiExamples")),
  box: retryable(() => import("../features/box/components/BoxImportDialog")),
};
// Parts of the library itself that wait for their first use: its detail, its forms and dialogs.
const parts = [loadLibraryParts, loadDialog];

export const AccessoriesPage = partOf(loaders.accessories, (m) => m.AccessoriesPage);
export const SettingsPage = partOf(loaders.settings, (m) => m.SettingsPage);
export const StatsPage = partOf(loaders.stats, (m) => m.StatsPage);
export const AiExamples = partOf(loaders.ai, (m) => m.AiExamples);
export const BoxImportDialog = partOf(loaders.box, (m) => m.BoxImportDialog);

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
