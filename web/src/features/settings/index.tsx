// The settings screen. The shell mounts `SettingsPage` (followed by the AI example cards).
import { Empty } from "../../components/ui/Misc";

export function SettingsPage() {
  return <Empty title="设置 · Settings" />;
}
