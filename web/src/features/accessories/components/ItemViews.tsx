// The two item views: rows (a table on wide screens, stacked rows on phones) and cards.
import { AlertTriangle, CheckCircle2, Minus, Plus, XCircle } from "lucide-react";
import { AccessoryPicture } from "../../../components/Pictures";
import { Button } from "../../../components/ui/Button";
import { fmt, useMessages } from "../../../i18n";
import * as text from "../../../i18n/accessories";
import { stockState } from "../../../lib/display";
import type { AccessoryItem } from "../api";
import { categoryLabel } from "./forms";
import s from "./accessories.module.css";

const stateIcons = { ok: CheckCircle2, low: AlertTriangle, out: XCircle };

export function StockBadge({ item }: { item: AccessoryItem }) {
  const t = useMessages(text);
  const state = stockState(item);
  const Icon = stateIcons[state];
  return (
    <span className={s.state} data-state={state}>
      <Icon size={14} strokeWidth={2} aria-hidden />
      {t.state[state]}
    </span>
  );
}

interface ViewProps {
  items: AccessoryItem[];
  activeId: number | null;
  busyId: number | null;
  selecting: boolean;
  selected: Set<number>;
  onToggle(id: number): void;
  onOpen(item: AccessoryItem): void;
  onStep(item: AccessoryItem, delta: number): void;
}

function Steps({ item, busy, onStep }: { item: AccessoryItem; busy: boolean; onStep(item: AccessoryItem, d: number): void }) {
  const t = useMessages(text);
  return (
    <span className={s.steps}>
      <Button size="small" icon aria-label={fmt(t.row.minus, { unit: item.unit, name: item.name })} disabled={busy || item.quantity <= 0} onClick={() => onStep(item, -1)}>
        <Minus size={16} strokeWidth={1.75} />
      </Button>
      <Button size="small" icon aria-label={fmt(t.row.plus, { unit: item.unit, name: item.name })} disabled={busy} onClick={() => onStep(item, 1)}>
        <Plus size={16} strokeWidth={1.75} />
      </Button>
    </span>
  );
}

export function ItemRows({ items, activeId, busyId, selecting, selected, onToggle, onOpen, onStep }: ViewProps) {
  const t = useMessages(text);
  return (
    <div className={s.rows} role="table" aria-label={t.title} data-selecting={selecting || undefined}>
      <div className={s.rowHead} role="row">
        {selecting ? <span role="columnheader" className="sr-only">{t.columns.select}</span> : null}
        <span role="columnheader">{t.columns.name}</span>
        <span role="columnheader">{t.columns.size}</span>
        <span role="columnheader">{t.columns.location}</span>
        <span role="columnheader" className={s.right}>
          {t.columns.stock}
        </span>
        <span role="columnheader" className="sr-only">
          {t.columns.actions}
        </span>
      </div>
      {items.map((item) => (
        <div key={item.id} className={s.row} role="row" aria-current={activeId === item.id || undefined} data-state={stockState(item)}>
          {selecting ? (
            <span role="cell" className={s.checkCell}>
              <input type="checkbox" aria-label={fmt(t.row.selectItem, { name: item.name })} checked={selected.has(item.id)} onChange={() => onToggle(item.id)} />
            </span>
          ) : null}
          <span role="cell" className={s.nameCell}>
            <button type="button" className={s.open} onClick={() => (selecting ? onToggle(item.id) : onOpen(item))} aria-label={fmt(t.row.open, { name: item.name })}>
              <AccessoryPicture name={item.name} category={item.category} size={36} />
              <span className={s.nameText}>
                <span className={s.name}>{item.name}</span>
                <span className={`${s.sub} ${s.wideOnly}`}>{categoryLabel(item.category, t.categories)}</span>
                <span className={`${s.sub} ${s.phoneOnly}`}>{[item.spec_size, item.location].filter(Boolean).join(" · ") || categoryLabel(item.category, t.categories)}</span>
              </span>
            </button>
          </span>
          <span role="cell" className={s.sizeCell}>
            {item.spec_size || <span className={s.muted}>—</span>}
          </span>
          <span role="cell" className={s.locCell}>
            {item.location || <span className={s.muted}>—</span>}
          </span>
          <span role="cell" className={s.stockCell}>
            <span className={`${s.qty} num`}>
              {item.quantity}
              <span className={s.unit}>{item.unit}</span>
            </span>
            <StockBadge item={item} />
          </span>
          <span role="cell" className={s.actCell}>
            <Steps item={item} busy={busyId === item.id} onStep={onStep} />
          </span>
        </div>
      ))}
    </div>
  );
}

export function ItemCards({ items, activeId, busyId, selecting, selected, onToggle, onOpen, onStep }: ViewProps) {
  const t = useMessages(text);
  return (
    <ul className={s.cards}>
      {items.map((item) => (
        <li key={item.id} className={s.card} aria-current={activeId === item.id || undefined} data-state={stockState(item)}>
          {selecting ? (
            <input className={s.cardCheck} type="checkbox" aria-label={fmt(t.row.selectItem, { name: item.name })} checked={selected.has(item.id)} onChange={() => onToggle(item.id)} />
          ) : null}
          <button type="button" className={s.cardOpen} onClick={() => (selecting ? onToggle(item.id) : onOpen(item))} aria-label={fmt(t.row.open, { name: item.name })}>
            <AccessoryPicture name={item.name} category={item.category} size={44} />
            <span className={s.nameText}>
              <span className={s.name}>{item.name}</span>
              <span className={s.sub}>{[item.spec_size, item.location].filter(Boolean).join(" · ") || categoryLabel(item.category, t.categories)}</span>
            </span>
          </button>
          <div className={s.cardFoot}>
            <span className={`${s.qty} num`}>
              {item.quantity}
              <span className={s.unit}>{item.unit}</span>
            </span>
            <StockBadge item={item} />
            <span className={s.grow} />
            <Steps item={item} busy={busyId === item.id} onStep={onStep} />
          </div>
        </li>
      ))}
    </ul>
  );
}
