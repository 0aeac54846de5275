// Creating an item (optionally with its first purchase) and editing one.
import { useEffect, useState, type FormEvent } from "react";
import { Button } from "../../../components/ui/Button";
import { Dialog } from "../../../components/ui/Dialog";
import { Field, Input, Select, TextArea } from "../../../components/ui/Field";
import { fmt, useMessages } from "../../../i18n";
import * as text from "../../../i18n/accessories";
import { categoryPresets, unitChoices } from "../../../lib/display";
import { today } from "../../../lib/format";
import { useNotify } from "../../../lib/notify";
import { useAccessoryActions, type AccessoryItem } from "../api";
import { categoryLabel, price, wholeNumber } from "./forms";
import s from "./accessories.module.css";

const CUSTOM = "\u0000custom";

interface Draft {
  category: string;
  customCategory: string;
  name: string;
  spec_size: string;
  material_finish: string;
  unit: string;
  quantity: string;
  low_stock_threshold: string;
  location: string;
  purchase_url: string;
  notes: string;
  record_purchase: boolean;
  purchase_date: string;
  channel: string;
  purchase_quantity: string;
  total_price: string;
  batch_notes: string;
}

function draftOf(item: AccessoryItem | null): Draft {
  const preset = item ? categoryPresets.some(([c]) => c === item.category) : true;
  return {
    category: item ? (preset ? item.category : CUSTOM) : categoryPresets[0][0],
    customCategory: item && !preset ? item.category : "",
    name: item?.name ?? "",
    spec_size: item?.spec_size ?? "",
    material_finish: item?.material_finish ?? "",
    unit: item?.unit ?? "颗",
    quantity: item ? String(item.quantity) : "",
    low_stock_threshold: item ? String(item.low_stock_threshold) : "0",
    location: item?.location ?? "",
    purchase_url: item?.purchase_url ?? "",
    notes: item?.notes ?? "",
    record_purchase: false,
    purchase_date: today(),
    channel: "",
    purchase_quantity: "",
    total_price: "",
    batch_notes: "",
  };
}

type Errors = Partial<Record<keyof Draft, string>>;

export function ItemForm({ open, item, locationsList, onClose, onCreated }: { open: boolean; item: AccessoryItem | null; locationsList: string[]; onClose(): void; onCreated?(id: number): void }) {
  const t = useMessages(text);
  const actions = useAccessoryActions();
  const { notify, error } = useNotify();
  const [d, setD] = useState<Draft>(() => draftOf(item));
  const [errors, setErrors] = useState<Errors>({});
  const [busy, setBusy] = useState(false);

  useEffect(() => {
    if (open) {
      setD(draftOf(item));
      setErrors({});
    }
  }, [open, item]);

  const set = <K extends keyof Draft>(k: K, v: Draft[K]) => setD((x) => ({ ...x, [k]: v }));
  const units = unitChoices.includes(d.unit as (typeof unitChoices)[number]) || d.unit === "" ? unitChoices : [...unitChoices, d.unit];

  async function submit(e: FormEvent) {
    e.preventDefault();
    const errs: Errors = {};
    const category = (d.category === CUSTOM ? d.customCategory : d.category).trim();
    if (!category) errs.customCategory = t.form.required;
    if (!d.name.trim()) errs.name = t.form.required;
    const quantity = wholeNumber(d.quantity, 0, 0);
    if (quantity === null) errs.quantity = t.form.notNegative;
    const threshold = wholeNumber(d.low_stock_threshold, 0, 0);
    if (threshold === null) errs.low_stock_threshold = t.form.notNegative;
    let purchaseQty = 0;
    let total: number | null = null;
    if (!item && d.record_purchase) {
      const pq = wholeNumber(d.purchase_quantity, 0, 0);
      if (pq === null) errs.purchase_quantity = t.form.notNegative;
      else if (pq === 0 && (quantity ?? 0) === 0) errs.purchase_quantity = t.form.needQuantity;
      purchaseQty = pq ?? 0;
      const p = price(d.total_price);
      if (p === undefined) errs.total_price = t.form.badPrice;
      else total = p;
    }
    setErrors(errs);
    if (Object.keys(errs).length > 0) return;
    const fields = {
      category,
      name: d.name.trim(),
      spec_size: d.spec_size.trim(),
      material_finish: d.material_finish.trim(),
      unit: d.unit.trim() || "颗",
      quantity: quantity!,
      low_stock_threshold: threshold!,
      location: d.location.trim(),
      purchase_url: d.purchase_url.trim(),
      notes: d.notes.trim(),
    };
    setBusy(true);
    try {
      if (item) {
        await actions.update(item.id, fields);
        notify(t.form.saved);
      } else {
        const id = await actions.create({
          ...fields,
          record_purchase: d.record_purchase,
          purchase_date: d.record_purchase ? d.purchase_date.trim() : "",
          channel: d.record_purchase ? d.channel.trim() : "",
          purchase_quantity: d.record_purchase ? purchaseQty : 0,
          total_price: d.record_purchase ? total : null,
          batch_notes: d.record_purchase ? d.batch_notes.trim() : "",
        });
        notify(fmt(t.form.created, { name: fields.name }));
        onCreated?.(id);
      }
      onClose();
    } catch (err) {
      error(err);
    } finally {
      setBusy(false);
    }
  }

  const formId = item ? "accessory-edit-form" : "accessory-create-form";
  return (
    <Dialog
      open={open}
      onOpenChange={(o) => !o && onClose()}
      title={item ? t.form.editTitle : t.form.createTitle}
      closeLabel={t.detail.close}
      wide
      footer={
        <>
          <Button onClick={onClose}>{t.confirm.cancel}</Button>
          <Button variant="primary" type="submit" form={formId} disabled={busy}>
            {item ? t.form.save : t.form.create}
          </Button>
        </>
      }
    >
      <form id={formId} className={s.form} onSubmit={submit} noValidate>
        <div className={s.formGrid}>
          <Field label={t.form.category} error={d.category === CUSTOM ? null : errors.customCategory}>
            {(id) => (
              <Select id={id} value={d.category} onChange={(e) => set("category", e.target.value)}>
                {categoryPresets.map(([c]) => (
                  <option key={c} value={c}>
                    {categoryLabel(c, t.categories)}
                  </option>
                ))}
                <option value={CUSTOM}>{t.form.customOption}</option>
              </Select>
            )}
          </Field>
          {d.category === CUSTOM ? (
            <Field label={t.form.customCategory} error={errors.customCategory}>
              {(id, desc) => <Input id={id} aria-describedby={desc} aria-invalid={!!errors.customCategory} value={d.customCategory} onChange={(e) => set("customCategory", e.target.value)} autoFocus />}
            </Field>
          ) : (
            <span className={s.formSpacer} />
          )}
          <Field label={t.form.name} error={errors.name} className={s.span2}>
            {(id, desc) => <Input id={id} aria-describedby={desc} aria-invalid={!!errors.name} value={d.name} placeholder={t.form.namePlaceholder} onChange={(e) => set("name", e.target.value)} />}
          </Field>
          <Field label={t.form.size}>{(id) => <Input id={id} value={d.spec_size} placeholder={t.form.sizePlaceholder} onChange={(e) => set("spec_size", e.target.value)} />}</Field>
          <Field label={t.form.material}>{(id) => <Input id={id} value={d.material_finish} placeholder={t.form.materialPlaceholder} onChange={(e) => set("material_finish", e.target.value)} />}</Field>
          <Field label={t.form.quantity} error={errors.quantity}>
            {(id, desc) => <Input id={id} aria-describedby={desc} aria-invalid={!!errors.quantity} inputMode="numeric" className="num" value={d.quantity} placeholder="0" onChange={(e) => set("quantity", e.target.value)} />}
          </Field>
          <Field label={t.form.unit}>
            {(id) => (
              <Select id={id} value={d.unit} onChange={(e) => set("unit", e.target.value)}>
                {units.map((u) => (
                  <option key={u} value={u}>
                    {u}
                  </option>
                ))}
              </Select>
            )}
          </Field>
          <Field label={t.form.threshold} hint={t.form.thresholdHint} error={errors.low_stock_threshold}>
            {(id, desc) => <Input id={id} aria-describedby={desc} aria-invalid={!!errors.low_stock_threshold} inputMode="numeric" className="num" value={d.low_stock_threshold} onChange={(e) => set("low_stock_threshold", e.target.value)} />}
          </Field>
          <Field label={t.form.location}>
            {(id) => (
              <>
                <Input id={id} list="accessory-locations" value={d.location} placeholder={t.form.locationPlaceholder} onChange={(e) => set("location", e.target.value)} />
                <datalist id="accessory-locations">
                  {locationsList.map((l) => (
                    <option key={l} value={l} />
                  ))}
                </datalist>
              </>
            )}
          </Field>
          <Field label={t.form.link} hint={t.form.linkHint} className={s.span2}>
            {(id, desc) => <Input id={id} aria-describedby={desc} type="url" inputMode="url" value={d.purchase_url} placeholder="https://" onChange={(e) => set("purchase_url", e.target.value)} />}
          </Field>
          <Field label={t.form.notes} className={s.span2}>
            {(id) => <TextArea id={id} rows={2} className={s.notesArea} value={d.notes} onChange={(e) => set("notes", e.target.value)} />}
          </Field>
        </div>
        {!item ? (
          <fieldset className={s.purchaseBox}>
            <label className={s.check}>
              <input type="checkbox" checked={d.record_purchase} onChange={(e) => set("record_purchase", e.target.checked)} />
              {t.form.recordPurchase}
            </label>
            {d.record_purchase ? (
              <div className={s.formGrid}>
                <Field label={t.form.purchaseDate}>{(id) => <Input id={id} type="date" value={d.purchase_date} onChange={(e) => set("purchase_date", e.target.value)} />}</Field>
                <Field label={t.form.channel}>{(id) => <Input id={id} value={d.channel} placeholder={t.form.channelPlaceholder} onChange={(e) => set("channel", e.target.value)} />}</Field>
                <Field label={t.form.purchaseQuantity} hint={t.form.purchaseQuantityHint} error={errors.purchase_quantity}>
                  {(id, desc) => <Input id={id} aria-describedby={desc} aria-invalid={!!errors.purchase_quantity} inputMode="numeric" className="num" value={d.purchase_quantity} onChange={(e) => set("purchase_quantity", e.target.value)} />}
                </Field>
                <Field label={t.form.totalPrice} hint={t.form.totalPriceHint} error={errors.total_price}>
                  {(id, desc) => <Input id={id} aria-describedby={desc} aria-invalid={!!errors.total_price} inputMode="decimal" className="num" value={d.total_price} onChange={(e) => set("total_price", e.target.value)} />}
                </Field>
                <Field label={t.form.batchNotes} className={s.span2}>
                  {(id) => <Input id={id} value={d.batch_notes} onChange={(e) => set("batch_notes", e.target.value)} />}
                </Field>
              </div>
            ) : null}
          </fieldset>
        ) : null}
      </form>
    </Dialog>
  );
}
