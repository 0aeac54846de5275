// Dialogs load their code the first time one opens: the library's first paint needs none of the
// dialog primitive, though every screen holds closed dialogs from the start.
import { Suspense, useRef } from "react";
import { partOf, retryable } from "../../lib/lazy";
import type { DialogProps } from "./ModalDialog";
import { PartBoundary } from "./PartBoundary";

export const loadDialog = retryable(() => import("./ModalDialog"));
const ModalDialog = partOf(loadDialog, (m) => m.ModalDialog);

/** A modal dialog: centred on wide screens, a bottom sheet on phones; Esc and the overlay close it. */
export function Dialog(props: DialogProps) {
  // Once opened it stays mounted, so that it can close with its animation.
  const opened = useRef(false);
  if (props.open) opened.current = true;
  if (!opened.current) return null;
  // Opening it again retries a failed load; while it is closed a failure shows nothing.
  return (
    <PartBoundary float quiet={!props.open} resetKey={props.open} onDismiss={() => props.onOpenChange(false)}>
      <Suspense fallback={null}>
        <ModalDialog {...props} />
      </Suspense>
    </PartBoundary>
  );
}
