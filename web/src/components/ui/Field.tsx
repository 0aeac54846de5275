import { useId, type InputHTMLAttributes, type ReactNode, type SelectHTMLAttributes, type TextareaHTMLAttributes } from "react";
import s from "./ui.module.css";

interface FieldProps {
  label: ReactNode;
  hint?: ReactNode;
  error?: string | null;
  className?: string;
  children(id: string, describedBy: string | undefined): ReactNode;
}

/** A labelled control with its hint and its error under it. */
export function Field({ label, hint, error, className, children }: FieldProps) {
  const id = useId();
  const msgId = `${id}-msg`;
  return (
    <div className={[s.field, className].filter(Boolean).join(" ")}>
      <label className={s.label} htmlFor={id}>
        {label}
      </label>
      {children(id, error || hint ? msgId : undefined)}
      {error ? (
        <div id={msgId} className={s.errorText} role="alert">
          {error}
        </div>
      ) : hint ? (
        <div id={msgId} className={s.hint}>
          {hint}
        </div>
      ) : null}
    </div>
  );
}

export function Input({ className, ...rest }: InputHTMLAttributes<HTMLInputElement>) {
  return <input className={[s.input, className].filter(Boolean).join(" ")} {...rest} />;
}
export function Select({ className, ...rest }: SelectHTMLAttributes<HTMLSelectElement>) {
  return <select className={[s.input, className].filter(Boolean).join(" ")} {...rest} />;
}
export function TextArea({ className, ...rest }: TextareaHTMLAttributes<HTMLTextAreaElement>) {
  return <textarea className={[s.input, className].filter(Boolean).join(" ")} {...rest} />;
}
