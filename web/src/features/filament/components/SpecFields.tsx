// The fields of the spec form: the spec itself and, for a new spec, its first purchase. The
// text fields offer the dictionary's values through the form's datalists.
import type { ReactNode } from "react";
import { useMessages } from "../../../i18n";
import * as text from "../../../i18n/filament";
import { usePrefs } from "../../../lib/prefs";
import { Field, Input, Select, TextArea } from "../../../components/ui/Field";
import { familyLabel } from "../../../lib/family";
import { appearances, hexPattern, type Draft } from "./specDraft";
import s from "./library.module.css";

interface Props {
  draft: Draft;
  errors: Partial<Record<keyof Draft, string>>;
  set(k: keyof Draft): (v: string) => void;
  withPurchase: boolean;
  familyChoices: string[];
}

export function SpecFields({ draft, errors, set, withPurchase, familyChoices }: Props) {
  const t = useMessages(text);
  const { locale } = usePrefs();
  const field = (k: keyof Draft, label: string, input: (id: string, d?: string) => ReactNode, extra?: { hint?: string; full?: boolean }) => (
    <Field label={label} error={errors[k]} hint={extra?.hint} className={extra?.full ? s.full : undefined}>
      {input}
    </Field>
  );
  const text_ = (k: keyof Draft, list?: string) => (id: string, d?: string) => (
    <Input id={id} aria-describedby={d} aria-invalid={errors[k] ? true : undefined} value={draft[k]} list={list} onChange={(e) => set(k)(e.target.value)} autoComplete="off" />
  );

  return (
    <>
      <h3 className={s.formSection}>{t.form.specSection}</h3>
      <div className={s.formGrid}>
        {field("brand", t.form.brand, text_("brand", "opt-brands"))}
        {field("material", t.form.material, text_("material", "opt-materials"))}
        {field("series", t.form.series, text_("series", "opt-series"))}
        {field("color_name", t.form.colorName, text_("color_name"))}
        {field("official_code", t.form.code, text_("official_code"))}
        {field("color_hex", t.form.hex, (id, d) => (
          <div className={s.hexRow}>
            <input type="color" aria-label={t.form.pickColor} value={hexPattern.test(draft.color_hex) ? draft.color_hex.toLowerCase() : "#000000"} onChange={(e) => set("color_hex")(e.target.value.toUpperCase())} />
            <Input id={id} aria-describedby={d} aria-invalid={errors.color_hex ? true : undefined} value={draft.color_hex} onChange={(e) => set("color_hex")(e.target.value)} autoComplete="off" spellCheck={false} />
          </div>
        ))}
        {field("color_family", t.form.family, (id, d) => (
          <Select id={id} aria-describedby={d} aria-invalid={errors.color_family ? true : undefined} value={draft.color_family} onChange={(e) => set("color_family")(e.target.value)}>
            <option value="" disabled>
              —
            </option>
            {familyChoices.map((f) => (
              <option key={f} value={f}>
                {familyLabel(f, locale)}
              </option>
            ))}
          </Select>
        ))}
        {field("color_appearance", t.form.appearance, (id) => (
          <Select id={id} value={draft.color_appearance} onChange={(e) => set("color_appearance")(e.target.value)}>
            {appearances.map((a) => (
              <option key={a} value={a}>
                {t.appearance[a]}
              </option>
            ))}
          </Select>
        ))}
        {field("nominal_weight_g", t.form.weight, (id, d) => (
          <Input id={id} aria-describedby={d} inputMode="numeric" aria-invalid={errors.nominal_weight_g ? true : undefined} value={draft.nominal_weight_g} onChange={(e) => set("nominal_weight_g")(e.target.value)} />
        ))}
        {field("notes", t.form.notes, (id) => <TextArea id={id} rows={2} value={draft.notes} onChange={(e) => set("notes")(e.target.value)} style={{ minHeight: 44 }} />, { full: true })}
      </div>
      {withPurchase ? (
        <>
          <h3 className={s.formSection}>{t.form.purchaseSection}</h3>
          <div className={s.formGrid}>
            {field("quantity", t.form.quantity, (id, d) => (
              <Input id={id} aria-describedby={d} inputMode="numeric" aria-invalid={errors.quantity ? true : undefined} value={draft.quantity} onChange={(e) => set("quantity")(e.target.value)} />
            ))}
            {field(
              "unit_price",
              t.form.unitPrice,
              (id, d) => <Input id={id} aria-describedby={d} inputMode="decimal" aria-invalid={errors.unit_price ? true : undefined} value={draft.unit_price} onChange={(e) => set("unit_price")(e.target.value)} />,
              { hint: t.form.unitPriceHint },
            )}
            {field("purchase_date", t.form.date, (id) => <Input id={id} type="date" value={draft.purchase_date} onChange={(e) => set("purchase_date")(e.target.value)} />)}
            {field("channel", t.form.channel, text_("channel", "opt-channels"))}
            {field("packaging", t.form.packaging, text_("packaging"))}
            {field("initial_status", t.form.status, (id) => (
              <Select id={id} value={draft.initial_status} onChange={(e) => set("initial_status")(e.target.value)}>
                <option value="unopened">{t.form.statusUnopened}</option>
                <option value="opened">{t.form.statusOpened}</option>
              </Select>
            ))}
            {field("batch_notes", t.form.batchNotes, text_("batch_notes"), { full: true })}
          </div>
        </>
      ) : null}
    </>
  );
}
