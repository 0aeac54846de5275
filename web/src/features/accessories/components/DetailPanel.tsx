// One item in full: its stock with quick changes, its fields, purchases, box receipts and history.
import { Minus, Pencil, Plus, Trash2, X } from "lucide-react";
import { useEffect, useState, type ReactNode } from "react";
import { AccessoryPicture, ChannelIcon } from "../../../components/Pictures";
import { Button } from "../../../components/ui/Button";
import { Input } from "../../../components/ui/Field";
import { fmt, useMessages } from "../../../i18n";
import * as text from "../../../i18n/accessories";
import { outsideLinkProps, safeLink, stockState, unitPrice, unitPriceText } from "../../../lib/display";
import { money } from "../../../lib/format";
import { usePrefs } from "../../../lib/prefs";
import type { AccessoryBatch, AccessoryItem, AccessorySnapshot } from "../api";
import { categoryLabel, wholeNumber } from "./forms";
import { EventList } from "./History";
import { StockBadge } from "./ItemViews";
import s from "./accessories.module.css";

interface Props {
  item: AccessoryItem;
  snapshot: AccessorySnapshot;
  busy: boolean;
  onClose(): void;
  onAdjust(body: { mode: "delta"; delta: number } | { mode: "set"; quantity: number }): Promise<boolean>;
  onUndo(id: number): Promise<void>;
  onEdit(): void;
  onDelete(): void;
  onRestock(): void;
  onEditBatch(b: AccessoryBatch): void;
  onDeleteBatch(b: AccessoryBatch): void;
}

export function DetailPanel({ item, snapshot, busy, onClose, onAdjust, onUndo, onEdit, onDelete, onRestock, onEditBatch, onDeleteBatch }: Props) {
  const t = useMessages(text);
  const { symbol } = usePrefs();
  const [amount, setAmount] = useState("");
  const [amountError, setAmountError] = useState(false);
  useEffect(() => {
    setAmount("");
    setAmountError(false);
  }, [item.id]);

  const batches = snapshot.batches.filter((b) => b.item_id === item.id);
  const receipts = [...snapshot.boxes, ...snapshot.stock_boxes].flatMap((r) => r.rows.filter((row) => row.item_id === item.id).map((row) => ({ r, row })));
  const events = snapshot.stock_events?.filter((e) => e.item_id === item.id);
  const link = safeLink(item.purchase_url);
  const state = stockState(item);

  const withAmount = async (mode: "issue" | "set") => {
    const n = wholeNumber(amount, mode === "issue" ? 1 : 0);
    if (n === null) {
      setAmountError(true);
      return;
    }
    setAmountError(false);
    const ok = await onAdjust(mode === "issue" ? { mode: "delta", delta: -n } : { mode: "set", quantity: n });
    if (ok) setAmount("");
  };

  const facts: [string, ReactNode][] = [
    [t.detail.category, categoryLabel(item.category, t.categories)],
    [t.detail.material, item.material_finish || "—"],
    [t.detail.location, item.location || "—"],
    [t.detail.threshold, item.low_stock_threshold > 0 ? `${item.low_stock_threshold} ${item.unit}` : t.detail.thresholdNone],
    [
      t.detail.link,
      link ? (
        <a href={link} {...outsideLinkProps} className={s.link}>
          {item.purchase_url.trim()}
        </a>
      ) : (
        item.purchase_url || "—"
      ),
    ],
  ];

  return (
    <aside className={s.panel} aria-labelledby="accessory-detail-title">
      <div className={s.panelHead}>
        <AccessoryPicture name={item.name} category={item.category} size={48} />
        <div className={s.panelTitleBox}>
          <h2 id="accessory-detail-title" className={s.panelTitle}>
            {item.name}
          </h2>
          <div className={s.muted}>{[item.spec_size, item.material_finish].filter(Boolean).join(" · ") || item.category}</div>
        </div>
        <Button variant="ghost" icon size="small" aria-label={t.detail.close} onClick={onClose}>
          <X size={18} strokeWidth={1.75} />
        </Button>
      </div>

      <div className={s.panelBody}>
        <section className={s.stockCard} data-state={state}>
          <div className={s.stockLine}>
            <span className={`${s.bigQty} num`}>{item.quantity}</span>
            <span className={s.muted}>{item.unit}</span>
            <StockBadge item={item} />
            <span className={s.grow} />
            <Button icon aria-label={fmt(t.row.minus, { unit: item.unit, name: item.name })} disabled={busy || item.quantity <= 0} onClick={() => void onAdjust({ mode: "delta", delta: -1 })}>
              <Minus size={16} strokeWidth={1.75} />
            </Button>
            <Button icon aria-label={fmt(t.row.plus, { unit: item.unit, name: item.name })} disabled={busy} onClick={() => void onAdjust({ mode: "delta", delta: 1 })}>
              <Plus size={16} strokeWidth={1.75} />
            </Button>
          </div>
          <div className={s.amountLine}>
            <Input
              aria-label={t.detail.amount}
              aria-invalid={amountError}
              placeholder={t.detail.amount}
              inputMode="numeric"
              className={`${s.amountInput} num`}
              value={amount}
              onChange={(e) => setAmount(e.target.value)}
              onKeyDown={(e) => {
                if (e.key === "Enter") void withAmount("issue");
              }}
            />
            <Button disabled={busy} onClick={() => void withAmount("issue")}>
              {t.detail.issue}
            </Button>
            <Button disabled={busy} onClick={() => void withAmount("set")}>
              {t.detail.stocktake}
            </Button>
            <Button variant="primary" onClick={onRestock}>
              {t.detail.restock}
            </Button>
          </div>
          <div className={amountError ? s.errorLine : s.hintLine}>{amountError ? t.form.wholeNumber : t.detail.amountHint}</div>
        </section>

        <dl className={s.facts}>
          {facts.map(([k, v]) => (
            <div key={k} className={s.fact}>
              <dt>{k}</dt>
              <dd>{v}</dd>
            </div>
          ))}
          {item.notes ? (
            <div className={s.fact}>
              <dt>{t.detail.notes}</dt>
              <dd className={s.notes}>{item.notes}</dd>
            </div>
          ) : null}
        </dl>

        <section>
          <h3 className={s.sectionTitle}>{t.detail.purchases}</h3>
          {batches.length === 0 ? (
            <p className={s.muted}>{t.detail.noPurchases}</p>
          ) : (
            <ul className={s.purchases}>
              {batches.map((b) => {
                const each = unitPrice(b);
                return (
                  <li key={b.id} className={s.purchase}>
                    <div className={s.purchaseMain}>
                      <div className={s.purchaseLine}>
                        <span className="num">{b.purchase_date}</span>
                        {b.channel ? (
                          <span className={s.channel}>
                            <ChannelIcon channel={b.channel} />
                            {b.channel}
                          </span>
                        ) : null}
                      </div>
                      <div className={`${s.muted} num`}>
                        +{b.quantity} {item.unit} · {money(symbol, b.total_price)}
                        {each !== null ? ` · ${fmt(t.detail.unitPrice, { price: unitPriceText(symbol, each) })}` : ""}
                      </div>
                      {b.notes ? <div className={s.muted}>{b.notes}</div> : null}
                    </div>
                    <Button variant="ghost" icon size="small" aria-label={t.detail.editPurchase} onClick={() => onEditBatch(b)}>
                      <Pencil size={16} strokeWidth={1.75} />
                    </Button>
                    <Button variant="ghost" icon size="small" aria-label={t.detail.deletePurchase} onClick={() => onDeleteBatch(b)}>
                      <Trash2 size={16} strokeWidth={1.75} />
                    </Button>
                  </li>
                );
              })}
            </ul>
          )}
        </section>

        {receipts.length > 0 ? (
          <section>
            <h3 className={s.sectionTitle}>{t.detail.boxes}</h3>
            <ul className={s.purchases}>
              {receipts.map(({ r, row }) => (
                <li key={`${r.request_id}-${row.spec_size}`} className={s.purchase}>
                  <div className={s.purchaseMain}>
                    <div className={s.purchaseLine}>
                      <span className="num">{r.input.purchase_date}</span>
                      <span>{r.input.name}</span>
                    </div>
                    <div className={`${s.muted} num`}>
                      {fmt(t.detail.boxRow, { size: row.spec_size, qty: row.quantity })} {r.input.unit} · {money(symbol, r.total_cents === null ? null : r.total_cents / 100)}
                    </div>
                  </div>
                </li>
              ))}
            </ul>
          </section>
        ) : null}

        <section>
          <h3 className={s.sectionTitle}>{t.detail.history}</h3>
          {events !== undefined ? <EventList events={events} onUndo={onUndo} showName={false} /> : <p className={s.muted}>{t.history.unsupported}</p>}
        </section>

        <div className={s.panelFoot}>
          <Button onClick={onEdit}>
            <Pencil size={16} strokeWidth={1.75} />
            {t.detail.edit}
          </Button>
          <Button variant="danger" onClick={onDelete}>
            <Trash2 size={16} strokeWidth={1.75} />
            {t.detail.delete}
          </Button>
        </div>
      </div>
    </aside>
  );
}
