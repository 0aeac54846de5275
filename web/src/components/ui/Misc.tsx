import type { ReactNode } from "react";
import s from "./ui.module.css";

export function Badge({ tone, children }: { tone?: "ok" | "low" | "out" | "accent"; children: ReactNode }) {
  return (
    <span className={s.badge} data-tone={tone}>
      {children}
    </span>
  );
}

export function Empty({ title, children }: { title: ReactNode; children?: ReactNode }) {
  return (
    <div className={s.empty}>
      <div className={s.emptyTitle}>{title}</div>
      {children}
    </div>
  );
}

export function Spinner({ label }: { label: string }) {
  return <div className={s.spinner} role="progressbar" aria-label={label} />;
}
