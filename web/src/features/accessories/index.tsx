// The accessories screen. The shell mounts `AccessoriesPage`; `onBoxImport` opens the box import
// dialog, which the shell owns.
import { Empty } from "../../components/ui/Misc";

export function AccessoriesPage(_props: { onBoxImport(): void }) {
  return <Empty title="配件库 · Accessories" />;
}
