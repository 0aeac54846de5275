// The detail of one spec beside the list (over it on small screens): facts, spool actions and
// its purchase batches.
import { useEffect } from "react";
import { Pencil, Plus, Trash2, X } from "lucide-react";
import { fmt, useMessages } from "../../../i18n";
import * as text from "../../../i18n/filament";
import * as shellText from "../../../i18n/shell";
import { usePrefs } from "../../../lib/prefs";
import { money } from "../../../lib/format";
import { Button } from "../../../components/ui/Button";
import type { PurchaseBatch } from "../api/types";
import type { SpecRow } from "../model/library";
import { familyLabel } from "../../../lib/family";
import { BrandLogo, ChannelIcon } from "../../../components/Pictures";
import { Swatch } from "./Swatch";
import s from "./library.module.css";

interface Props {
  row: SpecRow;
  busy: boolean;
  onClose(): void;
  onEdit(): void;
  onDelete(): void;
  onOpenSpool(): void;
  onDeplete(): void;
  onAddBatch(): void;
  onEditBatch(b: PurchaseBatch): void;
  onDeleteBatch(b: PurchaseBatch): void;
}

export function DetailPanel({ row, busy, onClose, onEdit, onDelete, onOpenSpool, onDeplete, onAddBatch, onEditBatch, onDeleteBatch }: Props) {
  const t = useMessages(text);
  const c = useMessages(shellText).common;
  const { symbol, locale } = usePrefs();
  const spec = row.spec;
  const appearance = (t.appearance as Record<string, string>)[spec.color_appearance] ?? spec.color_appearance;

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape" && !document.querySelector("[role=dialog]")) onClose();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [onClose]);

  return (
    <aside className={s.panel} aria-label={spec.color_name} data-testid="spec-detail">
      <div className={s.panelHead}>
        <Swatch hex={spec.color_hex} appearance={spec.color_appearance} size={40} />
        <div className={s.panelTitle}>
          <h2>{spec.color_name}</h2>
          <p>{[spec.brand, spec.material, spec.series].filter(Boolean).join(" · ")}</p>
        </div>
        <BrandLogo brand={spec.brand} size={28} />
        <Button variant="ghost" icon size="small" aria-label={t.detail.close} onClick={onClose}>
          <X size={18} strokeWidth={1.75} />
        </Button>
      </div>
      <div className={s.panelBody}>
        <div className={s.figures}>
          {(
            [
              ["unopened", row.unopened],
              ["opened", row.opened],
              ["depleted", row.depleted],
            ] as const
          ).map(([k, v]) => (
            <div key={k} className={s.figure} data-zero={v === 0}>
              <b>{v}</b>
              <span>{t.counts[k]}</span>
            </div>
          ))}
        </div>
        <div className={s.panelActions}>
          <Button disabled={busy || row.unopened === 0} onClick={onOpenSpool}>
            {t.card.open}
          </Button>
          <Button disabled={busy || row.held === 0} onClick={onDeplete}>
            {t.card.deplete}
          </Button>
        </div>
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
        <section>
          <div className={s.sectionHead}>
            <h3>{t.detail.batches}</h3>
            <Button size="small" onClick={onAddBatch}>
              <Plus size={16} strokeWidth={1.75} aria-hidden />
              {t.detail.addBatch}
            </Button>
          </div>
          {row.batches.length === 0 ? <p className={s.muted}>{t.detail.noBatches}</p> : null}
          {row.batches.map((b) => (
            <div key={b.id} className={s.batch} data-testid="batch">
              <div className={s.batchTop}>
                <span className={s.batchTitle}>
                  <ChannelIcon channel={b.channel} />
                  {fmt(t.detail.batchLine, { date: b.purchase_date || t.detail.noDate, channel: b.channel || t.detail.noChannel })}
                </span>
                <span className={s.batchButtons}>
                  <Button variant="ghost" icon size="small" aria-label={t.detail.editBatch} onClick={() => onEditBatch(b)}>
                    <Pencil size={16} strokeWidth={1.75} />
                  </Button>
                  <Button variant="ghost" icon size="small" aria-label={t.detail.deleteBatch} onClick={() => onDeleteBatch(b)}>
                    <Trash2 size={16} strokeWidth={1.75} />
                  </Button>
                </span>
              </div>
              <div className={s.batchMeta}>
                <span>{fmt(t.counts.spools, { count: b.quantity })}</span>
                <span>
                  {t.counts.unopened} {b.unopened_count} · {t.counts.opened} {b.opened_count} · {t.counts.depleted} {b.depleted_count}
                </span>
                <span>{b.unit_price === null ? t.detail.priceUnknown : fmt(t.detail.perSpool, { price: money(symbol, b.unit_price) })}</span>
                {b.packaging ? <span>{b.packaging}</span> : null}
              </div>
              {b.notes ? <div className={s.batchMeta}>{b.notes}</div> : null}
            </div>
          ))}
        </section>
        <div className={s.panelActions}>
          <Button onClick={onEdit}>
            <Pencil size={16} strokeWidth={1.75} aria-hidden />
            {t.detail.edit}
          </Button>
          <Button variant="danger" onClick={onDelete}>
            <Trash2 size={16} strokeWidth={1.75} aria-hidden />
            {t.detail.delete}
          </Button>
        </div>
      </div>
    </aside>
  );
}
