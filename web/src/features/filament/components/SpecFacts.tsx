// The facts of a spec in the detail panel: code, colour, family, appearance, weight, spending
// and notes.
import { fmt, useMessages } from "../../../i18n";
import * as text from "../../../i18n/filament";
import * as shellText from "../../../i18n/shell";
import { usePrefs } from "../../../lib/prefs";
import { money } from "../../../lib/format";
import { familyLabel } from "../../../lib/family";
import type { SpecRow } from "../model/library";
import s from "./library.module.css";

export function SpecFacts({ row }: { row: SpecRow }) {
  const t = useMessages(text);
  const c = useMessages(shellText).common;
  const { symbol, locale } = usePrefs();
  const spec = row.spec;
  const appearance = (t.appearance as Record<string, string>)[spec.color_appearance] ?? spec.color_appearance;
  return (
    <dl className={s.facts}>
      <dt>{t.detail.code}</dt>
      <dd>{spec.official_code || c.none}</dd>
      <dt>{t.detail.hex}</dt>
      <dd className="num">{spec.color_hex}</dd>
      <dt>{t.detail.family}</dt>
      <dd>{familyLabel(spec.color_family, locale) || c.none}</dd>
      <dt>{t.detail.appearance}</dt>
      <dd>{appearance}</dd>
      <dt>{t.detail.weight}</dt>
      <dd className="num">{fmt(t.detail.grams, { value: spec.nominal_weight_g })}</dd>
      <dt>{t.detail.spent}</dt>
      <dd className="num">{money(symbol, row.spent)}</dd>
      {spec.notes ? (
        <>
          <dt>{t.detail.notes}</dt>
          <dd style={{ whiteSpace: "pre-wrap" }}>{spec.notes}</dd>
        </>
      ) : null}
    </dl>
  );
}
