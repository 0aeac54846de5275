// Creating a spec (from a catalogue colour or custom) with its first purchase, or editing one.
import { useQuery } from "@tanstack/react-query";
import { useMemo, useState, type FormEvent } from "react";
import { fmt, useMessages } from "../../../i18n";
import * as text from "../../../i18n/filament";
import * as shellText from "../../../i18n/shell";
import { errorText } from "../../../lib/api";
import { today } from "../../../lib/format";
import { usePrefs } from "../../../lib/prefs";
import { queryKeys } from "../../../lib/queries";
import { Button } from "../../../components/ui/Button";
import { Dialog } from "../../../components/ui/Dialog";
import { Field, Input, Select, TextArea } from "../../../components/ui/Field";
import { Segmented } from "../../../components/ui/Segmented";
import { loadCatalog, type CatalogColor } from "../api/catalog";
import type { CreateFilamentRequest, FilamentSpec, SpoolerySnapshot, UpdateSpecRequest } from "../api/types";
import { searchCatalog } from "../model/catalogSearch";
import { families, familyLabel, familyOf } from "../../../lib/family";
import { distinct } from "../model/library";
import { Swatch } from "./Swatch";
import s from "./library.module.css";

const appearances = ["solid", "matte", "silk", "transparent", "multicolor"] as const;

interface Draft {
  brand: string;
  material: string;
  series: string;
  color_name: string;
  official_code: string;
  color_hex: string;
  color_family: string;
  color_appearance: string;
  nominal_weight_g: string;
  notes: string;
  quantity: string;
  unit_price: string;
  purchase_date: string;
  channel: string;
  packaging: string;
  initial_status: "unopened" | "opened";
  batch_notes: string;
}

function draftOf(spec: FilamentSpec | null): Draft {
  return {
    brand: spec?.brand ?? "",
    material: spec?.material ?? "",
    series: spec?.series ?? "",
    color_name: spec?.color_name ?? "",
    official_code: spec?.official_code ?? "",
    color_hex: spec?.color_hex ?? "#",
    color_family: spec?.color_family ?? "",
    color_appearance: spec?.color_appearance ?? "solid",
    nominal_weight_g: String(spec?.nominal_weight_g ?? 1000),
    notes: spec?.notes ?? "",
    quantity: "1",
    unit_price: "",
    purchase_date: today(),
    channel: "",
    packaging: "带盘装",
    initial_status: "unopened",
    batch_notes: "",
  };
}

export const hexPattern = /^#[0-9a-fA-F]{6}$/;

/** The form's checks, the same the server applies, so that most mistakes never leave the page. */
export function validateSpecDraft(d: Draft, withPurchase: boolean, t: typeof text.zhCN.form): Partial<Record<keyof Draft, string>> {
  const e: Partial<Record<keyof Draft, string>> = {};
  for (const k of ["brand", "material", "color_name", "color_family"] as const) if (!d[k].trim()) e[k] = t.required;
  if (!hexPattern.test(d.color_hex.trim())) e.color_hex = t.hexInvalid;
  if (d.nominal_weight_g.trim() && !/^\d+$/.test(d.nominal_weight_g.trim())) e.nominal_weight_g = t.weightInvalid;
  if (d.nominal_weight_g.trim() && Number(d.nominal_weight_g) <= 0) e.nominal_weight_g = t.weightInvalid;
  if (withPurchase) {
    if (!/^\d+$/.test(d.quantity.trim()) || Number(d.quantity) < 1) e.quantity = t.quantityInvalid;
    if (d.unit_price.trim() && !(Number.isFinite(Number(d.unit_price)) && Number(d.unit_price) >= 0)) e.unit_price = t.priceInvalid;
  }
  return e;
}

interface Props {
  open: boolean;
  spec: FilamentSpec | null;
  snapshot: SpoolerySnapshot;
  busy: boolean;
  onClose(): void;
  onCreate(body: CreateFilamentRequest): Promise<unknown>;
  onUpdate(id: number, body: UpdateSpecRequest): Promise<unknown>;
}

export function SpecForm(props: Props) {
  // Mounted afresh for every opening, so a form never shows an earlier draft.
  if (!props.open) return null;
  return <SpecFormBody {...props} />;
}

function SpecFormBody({ spec, snapshot, busy, onClose, onCreate, onUpdate }: Props) {
  const t = useMessages(text);
  const c = useMessages(shellText).common;
  const { locale } = usePrefs();
  const editing = spec !== null;
  const [mode, setMode] = useState<"catalog" | "custom">(editing ? "custom" : "catalog");
  const [draft, setDraft] = useState<Draft>(() => draftOf(spec));
  const [picked, setPicked] = useState<CatalogColor | null>(null);
  const [query, setQuery] = useState("");
  const [errors, setErrors] = useState<Partial<Record<keyof Draft, string>>>({});
  const [serverError, setServerError] = useState<string | null>(null);
  const catalog = useQuery({ queryKey: queryKeys.catalog, queryFn: loadCatalog, enabled: !editing, retry: false, staleTime: 300_000 });

  const set = (k: keyof Draft) => (v: string) => setDraft((d) => ({ ...d, [k]: v }));
  const results = useMemo(() => searchCatalog(catalog.data?.colors ?? [], query, 40), [catalog.data, query]);

  const optionValues = (category: string, material?: string) =>
    distinct(snapshot.options.filter((o) => o.category === category && (material === undefined || !o.parent_material || o.parent_material === material)).map((o) => o.value));
  const brands = distinct([...optionValues("brand"), ...snapshot.specs.map((x) => x.brand)]);
  const materials = distinct([...optionValues("material"), ...snapshot.specs.map((x) => x.material)]);
  const series = distinct([...optionValues("series", draft.material.trim() || undefined), ...snapshot.specs.filter((x) => !draft.material || x.material === draft.material).map((x) => x.series)]);
  const channels = distinct([...optionValues("channel"), ...snapshot.batches.map((b) => b.channel)]);
  const familyChoices = distinct([...families.map((f) => f.zh), ...snapshot.specs.map((x) => x.color_family)]);

  const pick = (col: CatalogColor) => {
    setPicked(col);
    setDraft((d) => ({
      ...d,
      brand: col.brand,
      material: col.material,
      series: col.series,
      color_name: col.name,
      official_code: col.official_code,
      color_hex: col.hex.toUpperCase(),
      color_family: familyOf(col.hex, col.appearance, col.name),
      color_appearance: (appearances as readonly string[]).includes(col.appearance) ? col.appearance : "solid",
    }));
  };

  const submit = async (e: FormEvent) => {
    e.preventDefault();
    const errs = validateSpecDraft(draft, !editing, t.form);
    setErrors(errs);
    setServerError(null);
    if (Object.keys(errs).length > 0) return;
    const weight = draft.nominal_weight_g.trim() ? Number(draft.nominal_weight_g) : 1000;
    const specBody = {
      brand: draft.brand.trim(),
      material: draft.material.trim(),
      series: draft.series.trim(),
      color_name: draft.color_name.trim(),
      official_code: draft.official_code.trim(),
      color_hex: draft.color_hex.trim().toUpperCase(),
      color_family: draft.color_family.trim(),
      color_appearance: draft.color_appearance,
      nominal_weight_g: weight,
    };
    try {
      if (editing) {
        await onUpdate(spec.id, { ...specBody, notes: draft.notes });
      } else {
        await onCreate({
          ...specBody,
          spec_notes: draft.notes,
          purchase_date: draft.purchase_date,
          channel: draft.channel.trim(),
          quantity: Number(draft.quantity),
          unit_price: draft.unit_price.trim() ? Number(draft.unit_price) : null,
          packaging: draft.packaging,
          initial_status: draft.initial_status,
          batch_notes: draft.batch_notes,
        });
      }
      onClose();
    } catch (err) {
      setServerError(errorText(err));
    }
  };

  const showFields = editing || mode === "custom" || picked !== null;
  const field = (k: keyof Draft, label: string, input: (id: string, d?: string) => React.ReactNode, extra?: { hint?: string; full?: boolean }) => (
    <Field label={label} error={errors[k]} hint={extra?.hint} className={extra?.full ? s.full : undefined}>
      {input}
    </Field>
  );
  const text_ = (k: keyof Draft, list?: string) => (id: string, d?: string) => (
    <Input id={id} aria-describedby={d} aria-invalid={errors[k] ? true : undefined} value={draft[k]} list={list} onChange={(e) => set(k)(e.target.value)} autoComplete="off" />
  );

  return (
    <Dialog
      open
      onOpenChange={(o) => !o && onClose()}
      title={editing ? t.form.editTitle : t.form.createTitle}
      closeLabel={c.close}
      wide
      footer={
        <>
          <Button onClick={onClose}>{c.cancel}</Button>
          <Button variant="primary" type="submit" form="spec-form" disabled={busy || !showFields}>
            {editing ? t.form.save : t.form.create}
          </Button>
        </>
      }
    >
      <form id="spec-form" onSubmit={submit} noValidate>
        {!editing ? (
          <div className={s.modeSwitch}>
            <Segmented
              label={t.form.createTitle}
              value={mode}
              onChange={(m) => {
                setMode(m);
                if (m === "custom") setPicked(null);
              }}
              options={[
                { value: "catalog", label: t.form.fromCatalog },
                { value: "custom", label: t.form.custom },
              ]}
            />
          </div>
        ) : null}
        {!editing && mode === "catalog" ? (
          picked ? (
            <div className={s.picked}>
              <Swatch hex={picked.hex} appearance={picked.appearance} />
              <div>
                <div className={s.catalogName}>{fmt(t.form.catalogPicked, { name: picked.name })}</div>
                <div className={s.catalogMeta}>{[picked.brand, picked.material, picked.series, picked.official_code].filter(Boolean).join(" · ")}</div>
              </div>
              <Button size="small" onClick={() => setPicked(null)}>
                {t.form.change}
              </Button>
            </div>
          ) : (
            <div>
              <Field label={t.form.catalogSearch}>
                {(id) => <Input id={id} value={query} autoFocus placeholder={t.form.catalogPlaceholder} onChange={(e) => setQuery(e.target.value)} autoComplete="off" />}
              </Field>
              {catalog.isError ? <p className={s.hint}>{t.form.catalogUnavailable}</p> : null}
              {query.trim() && catalog.data ? (
                results.hits.length === 0 ? (
                  <p className={s.hint}>{t.form.catalogEmpty}</p>
                ) : (
                  <>
                    <ul className={s.catalogList} aria-label={t.form.catalogSearch}>
                      {results.hits.map((col) => (
                        <li key={col.id}>
                          <button type="button" onClick={() => pick(col)}>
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
        ) : null}

        {showFields ? (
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
            {!editing ? (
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
        ) : null}
        {serverError ? (
          <div className={s.formError} role="alert">
            {serverError}
          </div>
        ) : null}
        <datalist id="opt-brands">{brands.map((v) => <option key={v} value={v} />)}</datalist>
        <datalist id="opt-materials">{materials.map((v) => <option key={v} value={v} />)}</datalist>
        <datalist id="opt-series">{series.map((v) => <option key={v} value={v} />)}</datalist>
        <datalist id="opt-channels">{channels.map((v) => <option key={v} value={v} />)}</datalist>
      </form>
    </Dialog>
  );
}
