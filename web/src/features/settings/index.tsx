// The settings screen. The shell mounts `SettingsPage` (followed by the AI example cards).
export { SettingsPage } from "./components/SettingsPage";
