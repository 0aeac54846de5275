export function BoxImportDialog(_props: { open: boolean; onOpenChange(open: boolean): void }) {
  return null;
}
