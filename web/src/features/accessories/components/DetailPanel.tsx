// One item in full: its stock with quick changes (StockCard), its fields (ItemFacts), purchases
// and box receipts (Purchases) and its history.
import { Pencil, Trash2, X } from "lucide-react";
import { AccessoryPicture } from "../../../components/Pictures";
import { Button } from "../../../components/ui/Button";
import { useMessages } from "../../../i18n";
import * as text from "../../../i18n/accessories";
import type { AccessoryBatch, AccessoryItem, AccessorySnapshot } from "../api";
import { EventList } from "./History";
import { ItemFacts } from "./ItemFacts";
import { BoxReceiptList, PurchaseList } from "./Purchases";
import { StockCard } from "./StockCard";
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
  const batches = snapshot.batches.filter((b) => b.item_id === item.id);
  const events = snapshot.stock_events?.filter((e) => e.item_id === item.id);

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
        <StockCard item={item} busy={busy} onAdjust={onAdjust} onRestock={onRestock} />

        <ItemFacts item={item} />

        <PurchaseList item={item} batches={batches} onEdit={onEditBatch} onDelete={onDeleteBatch} />

        <BoxReceiptList itemId={item.id} snapshot={snapshot} />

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
