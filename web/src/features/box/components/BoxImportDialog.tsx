// The box import dialog: input (picked sizes or a pasted list), then the server's plan for
// review, then the commit of that plan unchanged. Errors stay inline, in the server's words.
import { useMutation, useQueryClient } from "@tanstack/react-query";
import { useState, type FormEvent } from "react";
import { fmt, useMessages } from "../../../i18n";
import * as text from "../../../i18n/box";
import * as shellText from "../../../i18n/shell";
import { ApiError, errorText } from "../../../lib/api";
import { money, today } from "../../../lib/format";
import { useNotify } from "../../../lib/notify";
import { usePrefs } from "../../../lib/prefs";
import { queryKeys } from "../../../lib/queries";
import { Button } from "../../../components/ui/Button";
import { Dialog } from "../../../components/ui/Dialog";
import { Field, Input, Select, TextArea } from "../../../components/ui/Field";
import { Badge } from "../../../components/ui/Misc";
import { Segmented } from "../../../components/ui/Segmented";
import { commitBox, previewBox, type BoxInput, type BoxPlan } from "../api";
import { countSizes, defaultLengths, defaultName, lengths, maxPasteChars, pickedLines, priceValid, threads } from "../model/input";
import s from "./box.module.css";

interface Draft {
  name: string;
  material: string;
  location: string;
  price: string;
  mode: "picker" | "paste";
  thread: string;
  picked: Record<number, string>;
  paste: string;
}

const freshDraft = (): Draft => ({
  name: defaultName,
  material: "",
  location: "",
  price: "",
  mode: "picker",
  thread: "M3",
  picked: Object.fromEntries(defaultLengths.map((l) => [l, "50"])),
  paste: "",
});

export function BoxImportDialog({ open, onOpenChange }: { open: boolean; onOpenChange(open: boolean): void }) {
  if (!open) return null;
  return <BoxImportBody onClose={() => onOpenChange(false)} />;
}

function BoxImportBody({ onClose }: { onClose(): void }) {
  const t = useMessages(text);
  const c = useMessages(shellText).common;
  const { symbol } = usePrefs();
  const qc = useQueryClient();
  const { notify } = useNotify();
  const [draft, setDraft] = useState<Draft>(freshDraft);
  const [plan, setPlan] = useState<BoxPlan | null>(null);
  const [errors, setErrors] = useState<Record<string, string>>({});
  const [serverError, setServerError] = useState<{ message: string; stale: boolean } | null>(null);
  const set = <K extends keyof Draft>(k: K, v: Draft[K]) => setDraft((d) => ({ ...d, [k]: v }));

  const preview = useMutation({ mutationFn: previewBox });
  const commit = useMutation({ mutationFn: commitBox });

  const buildInput = (): BoxInput | null => {
    const errs: Record<string, string> = {};
    if (!draft.name.trim()) errs.name = t.nameRequired;
    if (!priceValid(draft.price)) errs.price = t.priceInvalid;
    let lines = "";
    if (draft.mode === "picker") {
      const entries = Object.entries(draft.picked).map(([l, n]) => [Number(l), n] as const);
      if (entries.length === 0) errs.lengths = t.noLengths;
      else if (entries.some(([, n]) => !/^\d+$/.test(n.trim()) || Number(n) < 1)) errs.lengths = t.countInvalid;
      else lines = pickedLines(draft.thread, entries.map(([l, n]) => [l, Number(n)] as const));
    } else {
      if (!draft.paste.trim()) errs.paste = t.pasteEmpty;
      else if (draft.paste.length > maxPasteChars) errs.paste = fmt(t.pasteTooLong, { max: maxPasteChars });
      lines = draft.paste;
    }
    setErrors(errs);
    if (Object.keys(errs).length) return null;
    return {
      name: draft.name.trim(),
      category: "螺丝与紧固件",
      material_finish: draft.material.trim(),
      unit: "颗",
      location: draft.location.trim(),
      lines,
      total_price: draft.price.trim(),
      purchase_date: today(),
      channel: "",
    };
  };

  const runPreview = async (e?: FormEvent) => {
    e?.preventDefault();
    setServerError(null);
    const input = buildInput();
    if (!input) return;
    try {
      setPlan(await preview.mutateAsync(input));
    } catch (err) {
      setServerError({ message: errorText(err), stale: false });
    }
  };

  const runCommit = async () => {
    if (!plan) return;
    setServerError(null);
    try {
      const r = await commit.mutateAsync(plan);
      qc.setQueryData(queryKeys.accessories, r.snapshot);
      notify(fmt(t.done, { count: r.receipt.rows.length, qty: r.receipt.total_qty }));
      onClose();
    } catch (err) {
      // A stale plan (the stock moved since the preview) needs a fresh preview.
      const stale = err instanceof ApiError && err.status === 409;
      setServerError({ message: errorText(err), stale });
    }
  };

  const togglePicked = (len: number) =>
    setDraft((d) => {
      const picked = { ...d.picked };
      if (len in picked) delete picked[len];
      else picked[len] = Object.values(d.picked)[0] ?? "50";
      return { ...d, picked };
    });

  const pickedSorted = Object.keys(draft.picked)
    .map(Number)
    .sort((a, b) => a - b);

  const footer = plan ? (
    <>
      <Button onClick={() => { setPlan(null); setServerError(null); }}>{t.back}</Button>
      {serverError?.stale ? (
        <Button variant="primary" disabled={preview.isPending} onClick={() => { setPlan(null); void runPreview(); }}>
          {t.previewAgain}
        </Button>
      ) : (
        <Button variant="primary" disabled={commit.isPending} onClick={runCommit}>
          {commit.isPending ? t.committing : t.confirm}
        </Button>
      )}
    </>
  ) : (
    <>
      <Button onClick={onClose}>{c.cancel}</Button>
      <Button variant="primary" type="submit" form="box-form" disabled={preview.isPending}>
        {preview.isPending ? t.previewing : t.preview}
      </Button>
    </>
  );

  return (
    <Dialog open onOpenChange={(o) => !o && onClose()} title={t.title} closeLabel={c.close} wide footer={footer}>
      <ol className={s.steps} aria-label={t.title}>
        <li aria-current={plan ? undefined : "step"}>1 · {t.inputStep}</li>
        <li aria-current={plan ? "step" : undefined}>2 · {t.reviewStep}</li>
      </ol>
      {!plan ? (
        <form id="box-form" onSubmit={runPreview} noValidate>
          <div className={s.grid}>
            <Field label={t.name} error={errors.name}>
              {(id, d) => <Input id={id} aria-describedby={d} aria-invalid={errors.name ? true : undefined} value={draft.name} onChange={(e) => set("name", e.target.value)} />}
            </Field>
            <Field label={t.material}>{(id) => <Input id={id} placeholder={t.materialPlaceholder} value={draft.material} onChange={(e) => set("material", e.target.value)} />}</Field>
            <Field label={t.location}>{(id) => <Input id={id} placeholder={t.locationPlaceholder} value={draft.location} onChange={(e) => set("location", e.target.value)} />}</Field>
            <Field label={t.price} hint={t.priceHint} error={errors.price}>
              {(id, d) => <Input id={id} aria-describedby={d} inputMode="decimal" aria-invalid={errors.price ? true : undefined} value={draft.price} onChange={(e) => set("price", e.target.value)} />}
            </Field>
          </div>
          <div className={s.mode}>
            <Segmented
              label={t.mode.label}
              value={draft.mode}
              onChange={(m) => set("mode", m)}
              options={[
                { value: "picker", label: t.mode.picker },
                { value: "paste", label: t.mode.paste },
              ]}
            />
          </div>
          {draft.mode === "picker" ? (
            <div className={s.picker}>
              <Field label={t.thread} className={s.thread}>
                {(id) => (
                  <Select id={id} value={draft.thread} onChange={(e) => set("thread", e.target.value)}>
                    {threads.map((th) => (
                      <option key={th} value={th}>
                        {th}
                      </option>
                    ))}
                  </Select>
                )}
              </Field>
              <fieldset className={s.lengths}>
                <legend>{t.lengths}</legend>
                <div className={s.chips}>
                  {lengths.map((len) => (
                    <button key={len} type="button" className={s.chip} aria-pressed={len in draft.picked} onClick={() => togglePicked(len)}>
                      {len}
                    </button>
                  ))}
                </div>
              </fieldset>
              {pickedSorted.length ? (
                <div className={s.counts}>
                  <div className={s.countsHead}>{t.count}</div>
                  {pickedSorted.map((len) => {
                    const size = `${draft.thread}×${len}`;
                    return (
                      <label key={len} className={s.countRow}>
                        <span className="num">{size}</span>
                        <Input
                          aria-label={fmt(t.countFor, { size })}
                          inputMode="numeric"
                          value={draft.picked[len]}
                          onChange={(e) => setDraft((d) => ({ ...d, picked: { ...d.picked, [len]: e.target.value } }))}
                        />
                      </label>
                    );
                  })}
                </div>
              ) : null}
              {errors.lengths ? (
                <p className={s.error} role="alert">
                  {errors.lengths}
                </p>
              ) : null}
            </div>
          ) : (
            <Field label={t.paste} error={errors.paste} hint={fmt(t.pasteCount, { count: countSizes(draft.paste), chars: draft.paste.length, max: maxPasteChars })}>
              {(id, d) => (
                <TextArea
                  id={id}
                  aria-describedby={d}
                  aria-invalid={errors.paste ? true : undefined}
                  rows={7}
                  maxLength={maxPasteChars}
                  placeholder={t.pastePlaceholder}
                  value={draft.paste}
                  onChange={(e) => set("paste", e.target.value)}
                />
              )}
            </Field>
          )}
          {serverError ? (
            <p className={s.serverError} role="alert">
              {serverError.message}
            </p>
          ) : null}
        </form>
      ) : (
        <div>
          <table className={s.review}>
            <thead>
              <tr>
                <th>{t.size}</th>
                <th className={s.num}>{t.before}</th>
                <th className={s.num}>{t.added}</th>
                <th className={s.num}>{t.after}</th>
                <th>{t.kind}</th>
              </tr>
            </thead>
            <tbody>
              {plan.rows.map((r) => (
                <tr key={r.spec_size}>
                  <td className="num">{r.spec_size}</td>
                  <td className={s.num}>{r.before}</td>
                  <td className={s.num}>+{r.quantity}</td>
                  <td className={s.num}>
                    <b>{r.after}</b>
                  </td>
                  <td>{r.item_id ? <Badge tone="accent">{t.restock}</Badge> : <Badge>{t.new}</Badge>}</td>
                </tr>
              ))}
            </tbody>
          </table>
          <div className={s.totals}>
            <span className="num">{fmt(t.total, { qty: plan.total_qty, count: plan.rows.length })}</span>
            <span className="num">{plan.total_cents === null ? t.noPrice : fmt(t.priceLine, { amount: money(symbol, plan.total_cents / 100) })}</span>
          </div>
          {serverError ? (
            <p className={s.serverError} role="alert">
              {serverError.message}
              {serverError.stale ? <span className={s.staleHint}>{t.stale}</span> : null}
            </p>
          ) : null}
        </div>
      )}
    </Dialog>
  );
}
