// The accessories screen. The shell mounts `AccessoriesPage`; `onBoxImport` opens the box import
// dialog, which the shell owns (the header keeps a button labelled with the box dictionary's `title`).
export { AccessoriesPage } from "./components/AccessoriesPage";
