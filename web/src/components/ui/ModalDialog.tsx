// The modal dialog itself, on the dialog primitive; loaded the first time a dialog opens.
import * as RD from "@radix-ui/react-dialog";
import { X } from "lucide-react";
import type { ReactNode } from "react";
import s from "./ui.module.css";

export interface DialogProps {
  open: boolean;
  onOpenChange(open: boolean): void;
  title: ReactNode;
  description?: ReactNode;
  closeLabel: string;
  wide?: boolean;
  footer?: ReactNode;
  children: ReactNode;
}

/** A modal dialog: centred on wide screens, a bottom sheet on phones; Esc and the overlay close it. */
export function ModalDialog({ open, onOpenChange, title, description, closeLabel, wide, footer, children }: DialogProps) {
  return (
    <RD.Root open={open} onOpenChange={onOpenChange}>
      <RD.Portal>
        <RD.Overlay className={s.overlay} />
        <RD.Content className={[s.dialog, wide && s.wide].filter(Boolean).join(" ")} aria-describedby={description ? undefined : undefined}>
          <div className={s.dialogHead}>
            <RD.Title className={s.dialogTitle}>{title}</RD.Title>
            <RD.Close asChild>
              <button type="button" className={`${s.btn} ${s.ghost} ${s.icon} ${s.small}`} aria-label={closeLabel}>
                <X size={18} strokeWidth={1.75} />
              </button>
            </RD.Close>
          </div>
          {description ? <RD.Description className="sr-only">{description}</RD.Description> : <RD.Description className="sr-only">{title}</RD.Description>}
          <div className={s.dialogBody}>{children}</div>
          {footer ? <div className={s.dialogFoot}>{footer}</div> : null}
        </RD.Content>
      </RD.Portal>
    </RD.Root>
  );
}
