// Dialogs load their code the first time one opens: the library's first paint needs none of the
// dialog primitive, though every screen holds closed dialogs from the start.
import { lazy, Suspense, useRef } from "react";
import type { DialogProps } from "./ModalDialog";

export const loadDialog = () => import("./ModalDialog");
const ModalDialog = lazy(() => loadDialog().then((m) => ({ default: m.ModalDialog })));

/** A modal dialog: centred on wide screens, a bottom sheet on phones; Esc and the overlay close it. */
export function Dialog(props: DialogProps) {
  // Once opened it stays mounted, so that it can close with its animation.
  const opened = useRef(false);
  if (props.open) opened.current = true;
  if (!opened.current) return null;
  return (
    <Suspense fallback={null}>
      <ModalDialog {...props} />
    </Suspense>
  );
}
