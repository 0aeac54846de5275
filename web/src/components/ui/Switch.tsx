import s from "./switch.module.css";

export function Switch({ checked, onChange, label, disabled }: { checked: boolean; onChange(v: boolean): void; label: string; disabled?: boolean }) {
  return (
    <label className={s.wrap}>
      <button type="button" role="switch" aria-checked={checked} disabled={disabled} className={s.track} onClick={() => onChange(!checked)}>
        <span className={s.thumb} />
      </button>
      <span className={s.label} onClick={() => !disabled && onChange(!checked)}>
        {label}
      </span>
    </label>
  );
}
