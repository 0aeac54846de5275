// Adding a purchase batch to a spec, or editing one (its three counts set freely). The draft,
// its checks and the request bodies are in batchDraft.
import { useState, type FormEvent } from "react";
import { fmt, useMessages } from "../../../i18n";
import * as text from "../../../i18n/filament";
import * as shellText from "../../../i18n/shell";
import { errorText } from "../../../lib/api";
import { Button } from "../../../components/ui/Button";
import { Dialog } from "../../../components/ui/Dialog";
import { Field, Input, Select } from "../../../components/ui/Field";
import type { AddBatchRequest, PurchaseBatch, UpdateBatchRequest } from "../api/types";
import { addBatchBody, batchDraftOf, countedTotal, updateBatchBody, validateBatchDraft, type BatchDraft, type BatchErrors } from "./batchDraft";
import s from "./library.module.css";

interface Props {
  specId: number;
  batch: PurchaseBatch | null;
  channels: string[];
  busy: boolean;
  onClose(): void;
  onAdd(body: AddBatchRequest): Promise<unknown>;
  onUpdate(id: number, body: UpdateBatchRequest): Promise<unknown>;
}

export function BatchForm({ specId, batch, channels, busy, onClose, onAdd, onUpdate }: Props) {
  const t = useMessages(text);
  const c = useMessages(shellText).common;
  const editing = batch !== null;
  const [d, setD] = useState(() => batchDraftOf(batch));
  const [errors, setErrors] = useState<BatchErrors>({});
  const [serverError, setServerError] = useState<string | null>(null);
  const set = (k: keyof BatchDraft) => (v: string) => setD((x) => ({ ...x, [k]: v }));

  const submit = async (e: FormEvent) => {
    e.preventDefault();
    const errs = validateBatchDraft(d, editing, t.form);
    setErrors(errs);
    setServerError(null);
    if (Object.keys(errs).length) return;
    try {
      if (editing) await onUpdate(batch.id, updateBatchBody(d));
      else await onAdd(addBatchBody(d, specId));
      onClose();
    } catch (err) {
      setServerError(errorText(err));
    }
  };

  const total = countedTotal(d);
  const num = (k: keyof BatchDraft, label: string, mode: "numeric" | "decimal" = "numeric", hint?: string) => (
    <Field label={label} error={errors[k]} hint={hint}>
      {(id, desc) => <Input id={id} aria-describedby={desc} inputMode={mode} aria-invalid={errors[k] ? true : undefined} value={d[k]} onChange={(e) => set(k)(e.target.value)} />}
    </Field>
  );

  return (
    <Dialog
      open
      onOpenChange={(o) => !o && onClose()}
      title={editing ? t.batchForm.editTitle : t.batchForm.addTitle}
      closeLabel={c.close}
      footer={
        <>
          <Button onClick={onClose}>{c.cancel}</Button>
          <Button variant="primary" type="submit" form="batch-form" disabled={busy}>
            {c.save}
          </Button>
        </>
      }
    >
      <form id="batch-form" onSubmit={submit} noValidate>
        <div className={s.formGrid}>
          {editing ? (
            <>
              {num("unopened", t.batchForm.unopened)}
              {num("opened", t.batchForm.opened)}
              {num("depleted", t.batchForm.depleted)}
              <p className={s.hint} style={{ alignSelf: "end" }}>
                {fmt(t.batchForm.totalHint, { count: total })}
              </p>
            </>
          ) : (
            <>
              {num("quantity", t.batchForm.quantity)}
              <Field label={t.form.status}>
                {(id) => (
                  <Select id={id} value={d.initial_status} onChange={(e) => set("initial_status")(e.target.value)}>
                    <option value="unopened">{t.form.statusUnopened}</option>
                    <option value="opened">{t.form.statusOpened}</option>
                  </Select>
                )}
              </Field>
            </>
          )}
          {num("unit_price", t.form.unitPrice, "decimal", t.form.unitPriceHint)}
          <Field label={t.form.date}>{(id) => <Input id={id} type="date" value={d.purchase_date} onChange={(e) => set("purchase_date")(e.target.value)} />}</Field>
          <Field label={t.form.channel}>{(id) => <Input id={id} list="batch-channels" value={d.channel} onChange={(e) => set("channel")(e.target.value)} autoComplete="off" />}</Field>
          <Field label={t.form.packaging}>{(id) => <Input id={id} value={d.packaging} onChange={(e) => set("packaging")(e.target.value)} />}</Field>
          <Field label={t.form.batchNotes} className={s.full}>
            {(id) => <Input id={id} value={d.notes} onChange={(e) => set("notes")(e.target.value)} />}
          </Field>
        </div>
        {serverError ? (
          <div className={s.formError} role="alert">
            {serverError}
          </div>
        ) : null}
        <datalist id="batch-channels">{channels.map((v) => <option key={v} value={v} />)}</datalist>
      </form>
    </Dialog>
  );
}
