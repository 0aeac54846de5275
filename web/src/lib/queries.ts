// Query keys shared by the shell and the features: each server snapshot is one cache entry, and
// a change answered with a snapshot replaces that entry whole.
export const queryKeys = {
  filament: ["filament-snapshot"] as const,
  accessories: ["accessory-snapshot"] as const,
  catalog: ["catalog"] as const,
  runtime: ["runtime"] as const,
  ai: ["ai-settings"] as const,
};
