// A spec's purchase batches in the detail panel, each with its counts and price and the buttons
// to edit or delete it.
import { Pencil, Plus, Trash2 } from "lucide-react";
import { fmt, useMessages } from "../../../i18n";
import * as text from "../../../i18n/filament";
import { usePrefs } from "../../../lib/prefs";
import { money } from "../../../lib/format";
import { Button } from "../../../components/ui/Button";
import { ChannelIcon } from "../../../components/Pictures";
import type { PurchaseBatch } from "../api/types";
import s from "./library.module.css";

interface Props {
  batches: PurchaseBatch[];
  onAdd(): void;
  onEdit(b: PurchaseBatch): void;
  onDelete(b: PurchaseBatch): void;
}

export function BatchList({ batches, onAdd, onEdit, onDelete }: Props) {
  const t = useMessages(text);
  const { symbol } = usePrefs();
  return (
    <section>
      <div className={s.sectionHead}>
        <h3>{t.detail.batches}</h3>
        <Button size="small" onClick={onAdd}>
          <Plus size={16} strokeWidth={1.75} aria-hidden />
          {t.detail.addBatch}
        </Button>
      </div>
      {batches.length === 0 ? <p className={s.muted}>{t.detail.noBatches}</p> : null}
      {batches.map((b) => (
        <div key={b.id} className={s.batch} data-testid="batch">
          <div className={s.batchTop}>
            <span className={s.batchTitle}>
              <ChannelIcon channel={b.channel} />
              {fmt(t.detail.batchLine, { date: b.purchase_date || t.detail.noDate, channel: b.channel || t.detail.noChannel })}
            </span>
            <span className={s.batchButtons}>
              <Button variant="ghost" icon size="small" aria-label={t.detail.editBatch} onClick={() => onEdit(b)}>
                <Pencil size={16} strokeWidth={1.75} />
              </Button>
              <Button variant="ghost" icon size="small" aria-label={t.detail.deleteBatch} onClick={() => onDelete(b)}>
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
  );
}
