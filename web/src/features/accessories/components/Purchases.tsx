// An item's purchases (each editable) and the box receipts that brought it stock, in its detail.
import { Pencil, Trash2 } from "lucide-react";
import { ChannelIcon } from "../../../components/Pictures";
import { Button } from "../../../components/ui/Button";
import { fmt, useMessages } from "../../../i18n";
import * as text from "../../../i18n/accessories";
import { unitPrice, unitPriceText } from "../../../lib/display";
import { money } from "../../../lib/format";
import { usePrefs } from "../../../lib/prefs";
import type { AccessoryBatch, AccessoryItem, AccessorySnapshot } from "../api";
import s from "./accessories.module.css";

interface PurchaseProps {
  item: AccessoryItem;
  batches: AccessoryBatch[];
  onEdit(b: AccessoryBatch): void;
  onDelete(b: AccessoryBatch): void;
}

export function PurchaseList({ item, batches, onEdit, onDelete }: PurchaseProps) {
  const t = useMessages(text);
  const { symbol } = usePrefs();
  return (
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
                <Button variant="ghost" icon size="small" aria-label={t.detail.editPurchase} onClick={() => onEdit(b)}>
                  <Pencil size={16} strokeWidth={1.75} />
                </Button>
                <Button variant="ghost" icon size="small" aria-label={t.detail.deletePurchase} onClick={() => onDelete(b)}>
                  <Trash2 size={16} strokeWidth={1.75} />
                </Button>
              </li>
            );
          })}
        </ul>
      )}
    </section>
  );
}

export function BoxReceiptList({ itemId, snapshot }: { itemId: number; snapshot: AccessorySnapshot }) {
  const t = useMessages(text);
  const { symbol } = usePrefs();
  const receipts = [...snapshot.boxes, ...snapshot.stock_boxes].flatMap((r) => r.rows.filter((row) => row.item_id === itemId).map((row) => ({ r, row })));
  if (receipts.length === 0) return null;
  return (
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
  );
}
