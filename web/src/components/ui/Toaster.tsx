import { X } from "lucide-react";
import { useNotify } from "../../lib/notify";
import s from "./ui.module.css";

export function Toaster({ closeLabel }: { closeLabel: string }) {
  const { notices, dismiss } = useNotify();
  return (
    <div className={s.toaster} role="status" aria-live="polite">
      {notices.map((n) => (
        <div key={n.id} className={s.toast} data-tone={n.tone}>
          <span className={s.toastText}>{n.text}</span>
          {n.action ? (
            <button
              type="button"
              className={s.toastAction}
              onClick={() => {
                dismiss(n.id);
                n.action!.run();
              }}
            >
              {n.action.label}
            </button>
          ) : null}
          <button type="button" className={s.toastAction} aria-label={closeLabel} onClick={() => dismiss(n.id)}>
            <X size={16} strokeWidth={1.75} />
          </button>
        </div>
      ))}
    </div>
  );
}
