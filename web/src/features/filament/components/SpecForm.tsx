// Creating a spec (from a catalogue colour or custom) with its first purchase, or editing one.
// Each part lives beside it: the draft and its checks in specDraft, the catalogue search in
// CatalogPicker, the fields in SpecFields.
import { useQuery } from "@tanstack/react-query";
import { useState, type FormEvent } from "react";
import { useMessages } from "../../../i18n";
import * as text from "../../../i18n/filament";
import * as shellText from "../../../i18n/shell";
import { errorText } from "../../../lib/api";
import { queryKeys } from "../../../lib/queries";
import { Button } from "../../../components/ui/Button";
import { Dialog } from "../../../components/ui/Dialog";
import { Segmented } from "../../../components/ui/Segmented";
import { loadCatalog, type CatalogColor } from "../api/catalog";
import type { CreateFilamentRequest, FilamentSpec, SpoolerySnapshot, UpdateSpecRequest } from "../api/types";
import { families, familyOf } from "../../../lib/family";
import { distinct } from "../model/library";
import { CatalogPicker } from "./CatalogPicker";
import { SpecFields } from "./SpecFields";
import { appearances, createBody, draftOf, updateBody, validateSpecDraft, type Draft } from "./specDraft";
import s from "./library.module.css";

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
  const editing = spec !== null;
  const [mode, setMode] = useState<"catalog" | "custom">(editing ? "custom" : "catalog");
  const [draft, setDraft] = useState<Draft>(() => draftOf(spec));
  const [picked, setPicked] = useState<CatalogColor | null>(null);
  const [query, setQuery] = useState("");
  const [errors, setErrors] = useState<Partial<Record<keyof Draft, string>>>({});
  const [serverError, setServerError] = useState<string | null>(null);
  const catalog = useQuery({ queryKey: queryKeys.catalog, queryFn: loadCatalog, enabled: !editing, retry: false, staleTime: 300_000 });

  const set = (k: keyof Draft) => (v: string) => setDraft((d) => ({ ...d, [k]: v }));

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
    try {
      if (editing) await onUpdate(spec.id, updateBody(draft));
      else await onCreate(createBody(draft));
      onClose();
    } catch (err) {
      setServerError(errorText(err));
    }
  };

  const showFields = editing || mode === "custom" || picked !== null;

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
          <CatalogPicker colors={catalog.data?.colors} failed={catalog.isError} query={query} onQuery={setQuery} picked={picked} onPick={pick} onClear={() => setPicked(null)} />
        ) : null}
        {showFields ? <SpecFields draft={draft} errors={errors} set={set} withPurchase={!editing} familyChoices={familyChoices} /> : null}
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
