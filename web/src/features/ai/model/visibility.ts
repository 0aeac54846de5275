// AI access exists only where the server runs on the user's own computer: a container has no
// local assistant to talk to, so the examples would promise something the page cannot offer.
export function showExamples(runtimeMode: string | undefined): boolean {
  return runtimeMode === "desktop";
}
