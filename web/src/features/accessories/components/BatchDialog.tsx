// Restocking (a new purchase, which adds to the count) and editing a purchase (which never does).
import { useEffect, useState, type FormEvent } from "react";
import { Button } from "../../../components/ui/Button";
import { Dialog } from "../../../components/ui/Dialog";
import { Field, Input } from "../../../components/ui/Field";
import { fmt, useMessages } from "../../../i18n";
import * as text from "../../../i18n/accessories";
import { today } from "../../../lib/format";
import { useNotify } from "../../../lib/notify";
import { useAccessoryActions, type AccessoryBatch, type AccessoryItem } from "../api";
import { price, wholeNumber } from "./forms";
import s from "./accessories.module.css";

export type BatchTarget = { kind: "restock"; item: AccessoryItem } | { kind: "edit"; batch: AccessoryBatch; item: AccessoryItem | undefined };

export function BatchDialog({ target, onClose }: { target: BatchTarget | null; onClose(): void }) {
  const t = useMessages(text);
  const actions = useAccessoryActions();
  const { notify, error } = useNotify();
  const [date, setDate] = useState("");
  const [channel, setChannel] = useState("");
  const [qty, setQty] = useState("");
  const [total, setTotal] = useState("");
  const [notes, setNotes] = useState("");
  const [errors, setErrors] = useState<{ qty?: string; total?: string }>({});
  const [busy, setBusy] = useState(false);

  useEffect(() => {
    if (!target) return;
    const b = target.kind === "edit" ? target.batch : null;
    setDate(b?.purchase_date ?? today());
    setChannel(b?.channel ?? "");
    setQty(b ? String(b.quantity) : "");
    setTotal(b?.total_price === null || b?.total_price === undefined ? "" : String(b.total_price));
    setNotes(b?.notes ?? "");
    setErrors({});
  }, [target]);

  async function submit(e: FormEvent) {
    e.preventDefault();
    if (!target) return;
    const q = wholeNumber(qty, 1);
    const p = price(total);
    const errs = { qty: q === null ? t.form.positive : undefined, total: p === undefined ? t.form.badPrice : undefined };
    setErrors(errs);
    if (errs.qty || errs.total) return;
    const body = { purchase_date: date.trim(), channel: channel.trim(), quantity: q!, total_price: p as number | null, notes: notes.trim() };
    setBusy(true);
    try {
      if (target.kind === "restock") {
        await actions.restock(target.item.id, body);
        notify(fmt(t.restock.done, { qty: q!, unit: target.item.unit }));
      } else {
        await actions.updateBatch(target.batch.id, body);
        notify(t.purchase.saved);
      }
      onClose();
    } catch (err) {
      error(err);
    } finally {
      setBusy(false);
    }
  }

  const title = target?.kind === "restock" ? fmt(t.restock.title, { name: target.item.name }) : t.purchase.title;
  return (
    <Dialog
      open={target !== null}
      onOpenChange={(o) => !o && onClose()}
      title={title}
      closeLabel={t.detail.close}
      footer={
        <>
          <Button onClick={onClose}>{t.confirm.cancel}</Button>
          <Button variant="primary" type="submit" form="accessory-batch-form" disabled={busy}>
            {target?.kind === "restock" ? t.restock.submit : t.form.save}
          </Button>
        </>
      }
    >
      <form id="accessory-batch-form" className={s.form} onSubmit={submit} noValidate>
        {target?.kind === "edit" ? <p className={s.formNote}>{t.purchase.hint}</p> : null}
        <div className={s.formGrid}>
          <Field label={target?.kind === "restock" ? t.restock.quantity : t.form.purchaseQuantity} error={errors.qty}>
            {(id, desc) => <Input id={id} aria-describedby={desc} aria-invalid={!!errors.qty} inputMode="numeric" className="num" value={qty} onChange={(e) => setQty(e.target.value)} autoFocus />}
          </Field>
          <Field label={t.form.totalPrice} hint={t.form.totalPriceHint} error={errors.total}>
            {(id, desc) => <Input id={id} aria-describedby={desc} aria-invalid={!!errors.total} inputMode="decimal" className="num" value={total} onChange={(e) => setTotal(e.target.value)} />}
          </Field>
          <Field label={t.form.purchaseDate}>{(id) => <Input id={id} type="date" value={date} onChange={(e) => setDate(e.target.value)} />}</Field>
          <Field label={t.form.channel}>{(id) => <Input id={id} value={channel} placeholder={t.form.channelPlaceholder} onChange={(e) => setChannel(e.target.value)} />}</Field>
          <Field label={t.form.batchNotes} className={s.span2}>
            {(id) => <Input id={id} value={notes} onChange={(e) => setNotes(e.target.value)} />}
          </Field>
        </div>
      </form>
    </Dialog>
  );
}
