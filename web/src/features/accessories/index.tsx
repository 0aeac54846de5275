// The accessories screen. The shell mounts `AccessoriesPage`; `onBoxImport` opens the box import
// dialog, which the shell owns (keep a button labelled with the box dictionary's `title`).
import { PackagePlus } from "lucide-react";
import { useMessages } from "../../i18n";
import * as boxText from "../../i18n/box";
import { Button } from "../../components/ui/Button";

export function AccessoriesPage({ onBoxImport }: { onBoxImport(): void }) {
  const t = useMessages(boxText);
  return (
    <div style={{ padding: 24 }}>
      <Button onClick={onBoxImport}>
        <PackagePlus size={16} strokeWidth={1.75} aria-hidden />
        {t.title}
      </Button>
    </div>
  );
}
