// Picking an official colour from the catalogue for a new spec: a search over the catalogue's
// colours, then the colour picked with a way to change it.
import { useMemo } from "react";
import { fmt, useMessages } from "../../../i18n";
import * as text from "../../../i18n/filament";
import { Button } from "../../../components/ui/Button";
import { Field, Input } from "../../../components/ui/Field";
import type { CatalogColor } from "../api/catalog";
import { searchCatalog } from "../model/catalogSearch";
import { Swatch } from "./Swatch";
import s from "./library.module.css";

interface Props {
  /** The catalogue's colours once loaded; `failed` when it could not be. */
  colors: CatalogColor[] | undefined;
  failed: boolean;
  query: string;
  onQuery(q: string): void;
  picked: CatalogColor | null;
  onPick(c: CatalogColor): void;
  onClear(): void;
}

export function CatalogPicker({ colors, failed, query, onQuery, picked, onPick, onClear }: Props) {
  const t = useMessages(text);
  const results = useMemo(() => searchCatalog(colors ?? [], query, 40), [colors, query]);

  return (
    picked ? (
      <div className={s.picked}>
        <Swatch hex={picked.hex} appearance={picked.appearance} />
        <div>
          <div className={s.catalogName}>{fmt(t.form.catalogPicked, { name: picked.name })}</div>
          <div className={s.catalogMeta}>{[picked.brand, picked.material, picked.series, picked.official_code].filter(Boolean).join(" · ")}</div>
        </div>
        <Button size="small" onClick={onClear}>
          {t.form.change}
        </Button>
      </div>
    ) : (
      <div>
        <Field label={t.form.catalogSearch}>
          {(id) => <Input id={id} value={query} autoFocus placeholder={t.form.catalogPlaceholder} onChange={(e) => onQuery(e.target.value)} autoComplete="off" />}
        </Field>
        {failed ? <p className={s.hint}>{t.form.catalogUnavailable}</p> : null}
        {query.trim() && colors ? (
          results.hits.length === 0 ? (
            <p className={s.hint}>{t.form.catalogEmpty}</p>
          ) : (
            <>
              <ul className={s.catalogList} aria-label={t.form.catalogSearch}>
                {results.hits.map((col) => (
                  <li key={col.id}>
                    <button type="button" onClick={() => onPick(col)}>
                      <Swatch hex={col.hex} appearance={col.appearance} size={24} />
                      <span>
                        <span className={s.catalogName}>{col.name}</span>
                        <br />
                        <span className={s.catalogMeta}>{[col.brand, col.material, col.series, col.official_code].filter(Boolean).join(" · ")}</span>
                      </span>
                    </button>
                  </li>
                ))}
              </ul>
              {results.more > 0 ? <p className={s.hint}>{fmt(t.form.catalogMore, { count: results.more })}</p> : null}
            </>
          )
        ) : null}
      </div>
    )
  );
}
