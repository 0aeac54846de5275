// A custom colour of the user's own, added to the catalogue beside the official ones.
import { useEffect, useState, type FormEvent } from "react";
import { Button } from "../../../components/ui/Button";
import { Dialog } from "../../../components/ui/Dialog";
import { Field, Input, Select } from "../../../components/ui/Field";
import { fmt, useMessages } from "../../../i18n";
import * as text from "../../../i18n/catalog";
import { useNotify } from "../../../lib/notify";
import { useSettingsActions } from "../api";
import { Swatch } from "./ColorBrowser";
import s from "./settings.module.css";

const appearances = ["auto", "solid", "matte", "silk", "transparent", "multicolor"] as const;
const empty = { brand: "", material: "", series: "", finish: "", name: "", official_code: "", hex: "#", appearance: "auto" as (typeof appearances)[number] };

export function AddColorDialog({ open, onClose, brands }: { open: boolean; onClose(): void; brands: string[] }) {
  const t = useMessages(text);
  const actions = useSettingsActions();
  const { notify, error } = useNotify();
  const [d, setD] = useState(empty);
  const [errors, setErrors] = useState<Partial<Record<keyof typeof empty, string>>>({});
  const [busy, setBusy] = useState(false);
  useEffect(() => {
    if (open) {
      setD(empty);
      setErrors({});
    }
  }, [open]);
  const set = (k: keyof typeof empty, v: string) => setD((x) => ({ ...x, [k]: v }));
  const hex = d.hex.trim().toUpperCase();
  const hexOk = /^#[0-9A-F]{6}$/.test(hex);

  async function submit(e: FormEvent) {
    e.preventDefault();
    const errs: typeof errors = {};
    for (const k of ["brand", "material", "name"] as const) if (!d[k].trim()) errs[k] = t.add.required;
    if (!hexOk) errs.hex = t.add.badHex;
    setErrors(errs);
    if (Object.keys(errs).length) return;
    setBusy(true);
    try {
      await actions.addColor({
        brand: d.brand.trim(),
        material: d.material.trim(),
        series: d.series.trim(),
        finish: d.finish.trim(),
        name: d.name.trim(),
        official_code: d.official_code.trim(),
        hex,
        appearance: d.appearance === "auto" ? "" : d.appearance,
      });
      notify(fmt(t.add.done, { name: d.name.trim() }));
      onClose();
    } catch (err) {
      error(err);
    } finally {
      setBusy(false);
    }
  }

  const text1 = (k: "brand" | "material" | "series" | "finish" | "name" | "official_code", label: string, extra?: { list?: string }) => (
    <Field label={label} error={errors[k]}>
      {(id, desc) => <Input id={id} aria-describedby={desc} aria-invalid={!!errors[k]} value={d[k]} list={extra?.list} onChange={(e) => set(k, e.target.value)} />}
    </Field>
  );

  return (
    <Dialog
      open={open}
      onOpenChange={(o) => !o && onClose()}
      title={t.add.title}
      closeLabel={t.close}
      footer={
        <>
          <Button onClick={onClose}>{t.cancel}</Button>
          <Button variant="primary" type="submit" form="catalog-add-form" disabled={busy}>
            {t.add.submit}
          </Button>
        </>
      }
    >
      <form id="catalog-add-form" className={s.formGrid} onSubmit={submit} noValidate>
        {text1("brand", t.add.brand, { list: "catalog-brands" })}
        <datalist id="catalog-brands">
          {brands.map((b) => (
            <option key={b} value={b} />
          ))}
        </datalist>
        {text1("material", t.add.material)}
        {text1("name", t.add.name)}
        {text1("official_code", t.add.code)}
        {text1("series", t.add.series)}
        {text1("finish", t.add.finish)}
        <Field label={t.add.hex} hint={t.add.hexHint} error={errors.hex}>
          {(id, desc) => (
            <span className={s.hexField}>
              <Swatch hex={hexOk ? hex : ""} appearance={d.appearance === "auto" ? "" : d.appearance} />
              <Input id={id} aria-describedby={desc} aria-invalid={!!errors.hex} className="num" value={d.hex} maxLength={7} onChange={(e) => set("hex", e.target.value)} />
              <input type="color" aria-label={t.add.pick} className={s.colorPick} value={hexOk ? hex.toLowerCase() : "#000000"} onChange={(e) => set("hex", e.target.value.toUpperCase())} />
            </span>
          )}
        </Field>
        <Field label={t.add.appearance}>
          {(id) => (
            <Select id={id} value={d.appearance} onChange={(e) => set("appearance", e.target.value)}>
              {appearances.map((a) => (
                <option key={a} value={a}>
                  {t.add.appearances[a]}
                </option>
              ))}
            </Select>
          )}
        </Field>
      </form>
    </Dialog>
  );
}
