// The dictionary options: brands, materials with their series, channels, and the fixed colour
// families beside them.
import { Plus, X } from "lucide-react";
import { useMemo, useState, type FormEvent } from "react";
import { Button } from "../../../components/ui/Button";
import { Input, Select } from "../../../components/ui/Field";
import { fmt, useMessages } from "../../../i18n";
import * as text from "../../../i18n/settings";
import { errorText } from "../../../lib/api";
import { families, familyLabel } from "../../../lib/family";
import { usePrefs } from "../../../lib/prefs";
import { useNotify } from "../../../lib/notify";
import { useFilamentOptions, useSettingsActions, type DictionaryOption } from "../api";
import { Section } from "./SettingsPage";
import s from "./settings.module.css";

function OptionGroup({ title, options, category, parent, busy, onAdd, onRemove }: {
  title: string;
  options: DictionaryOption[];
  category: string;
  parent: string;
  busy: boolean;
  onAdd(category: string, value: string, parent: string): Promise<boolean>;
  onRemove(o: DictionaryOption): void;
}) {
  const t = useMessages(text);
  const [value, setValue] = useState("");
  const submit = async (e: FormEvent) => {
    e.preventDefault();
    if (!value.trim()) return;
    if (await onAdd(category, value.trim(), parent)) setValue("");
  };
  return (
    <div className={s.optionGroup}>
      <div className={s.optionHead}>
        <span className={s.rowLabel}>{title}</span>
        <span className={`${s.muted} num`}>{options.length}</span>
      </div>
      {options.length === 0 ? (
        <p className={s.muted}>{t.options.empty}</p>
      ) : (
        <ul className={s.chips}>
          {options.map((o) => (
            <li key={o.id} className={s.chip} data-official={o.source === "official" || undefined} title={o.source === "official" ? t.options.official : undefined}>
              <span>{o.value}</span>
              <button type="button" className={s.chipX} aria-label={fmt(t.options.remove, { value: o.value })} disabled={busy} onClick={() => onRemove(o)}>
                <X size={14} strokeWidth={2} />
              </button>
            </li>
          ))}
        </ul>
      )}
      <form className={s.addOption} onSubmit={submit}>
        <Input aria-label={`${title} · ${t.options.addPlaceholder}`} placeholder={t.options.addPlaceholder} value={value} onChange={(e) => setValue(e.target.value)} />
        <Button type="submit" disabled={busy || !value.trim()}>
          <Plus size={16} strokeWidth={1.75} />
          {t.options.add}
        </Button>
      </form>
    </div>
  );
}

function FamilyGroup() {
  const t = useMessages(text);
  const { locale } = usePrefs();
  return (
    <div className={s.optionGroup}>
      <div className={s.optionHead}>
        <span className={s.rowLabel}>{t.options.family}</span>
        <span className={`${s.muted} num`}>{families.length}</span>
      </div>
      <ul className={s.chips} aria-label={t.options.family}>
        {families.map((f) => (
          <li key={f.zh} className={`${s.chip} ${s.familyChip}`}>
            <span className={s.familyDot} style={{ background: f.hex }} aria-hidden />
            <span>{familyLabel(f.zh, locale)}</span>
          </li>
        ))}
      </ul>
      <p className={s.muted}>{t.options.familyHint}</p>
    </div>
  );
}

export function OptionsSection() {
  const t = useMessages(text);
  const snapshot = useFilamentOptions();
  const actions = useSettingsActions();
  const { notify, error } = useNotify();
  const [busy, setBusy] = useState(false);
  const [material, setMaterial] = useState("");

  const options = snapshot.data?.options;
  const by = useMemo(() => {
    const m = { brand: [] as DictionaryOption[], material: [] as DictionaryOption[], series: [] as DictionaryOption[], channel: [] as DictionaryOption[] };
    for (const o of options ?? []) if (o.category in m) m[o.category as keyof typeof m].push(o);
    for (const list of Object.values(m)) list.sort((a, b) => a.sort_order - b.sort_order || a.id - b.id);
    return m;
  }, [options]);
  const pickedMaterial = material || by.material[0]?.value || "";

  const add = async (category: string, value: string, parent: string) => {
    setBusy(true);
    try {
      await actions.addOption(category, value, parent);
      notify(fmt(t.options.added, { value }));
      return true;
    } catch (e) {
      error(e);
      return false;
    } finally {
      setBusy(false);
    }
  };
  const remove = async (o: DictionaryOption) => {
    setBusy(true);
    try {
      await actions.deleteOption(o.id);
      notify(fmt(t.options.removed, { value: o.value }));
    } catch (e) {
      error(e);
    } finally {
      setBusy(false);
    }
  };

  return (
    <Section id="options" title={t.options.title} hint={t.options.hint}>
      {!options ? (
        snapshot.isError ? <p className={s.errorText}>{fmt(t.options.loadFailed, { message: errorText(snapshot.error) })}</p> : <p className={s.muted}>…</p>
      ) : (
        <div className={s.optionGrid}>
          <OptionGroup title={t.options.brand} options={by.brand} category="brand" parent="" busy={busy} onAdd={add} onRemove={(o) => void remove(o)} />
          <OptionGroup title={t.options.material} options={by.material} category="material" parent="" busy={busy} onAdd={add} onRemove={(o) => void remove(o)} />
          <div className={s.optionGroup}>
            <Select aria-label={t.options.pickMaterial} value={pickedMaterial} onChange={(e) => setMaterial(e.target.value)} className={s.seriesPick}>
              {by.material.map((m) => (
                <option key={m.id} value={m.value}>
                  {fmt(t.options.seriesOf, { material: m.value })}
                </option>
              ))}
            </Select>
            <OptionGroup
              title={t.options.series}
              options={by.series.filter((o) => (o.parent_material ?? "") === pickedMaterial)}
              category="series"
              parent={pickedMaterial}
              busy={busy || !pickedMaterial}
              onAdd={add}
              onRemove={(o) => void remove(o)}
            />
          </div>
          <OptionGroup title={t.options.channel} options={by.channel} category="channel" parent="" busy={busy} onAdd={add} onRemove={(o) => void remove(o)} />
          <FamilyGroup />
        </div>
      )}
    </Section>
  );
}
