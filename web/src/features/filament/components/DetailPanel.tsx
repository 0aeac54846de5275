// The detail of one spec beside the list (over it on small screens): its spools with the spool
// actions, its facts (SpecFacts) and its purchase batches (BatchList).
import { useEffect } from "react";
import { Pencil, Trash2, X } from "lucide-react";
import { useMessages } from "../../../i18n";
import * as text from "../../../i18n/filament";
import { Button } from "../../../components/ui/Button";
import type { PurchaseBatch } from "../api/types";
import type { SpecRow } from "../model/library";
import { BrandLogo } from "../../../components/Pictures";
import { BatchList } from "./BatchList";
import { SpecFacts } from "./SpecFacts";
import { SpoolFigures } from "./SpoolFigures";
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
  const spec = row.spec;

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
        <SpoolFigures row={row} />
        <div className={s.panelActions}>
          <Button disabled={busy || row.unopened === 0} onClick={onOpenSpool}>
            {t.card.open}
          </Button>
          <Button disabled={busy || row.held === 0} onClick={onDeplete}>
            {t.card.deplete}
          </Button>
        </div>
        <SpecFacts row={row} />
        <BatchList batches={row.batches} onAdd={onAddBatch} onEdit={onEditBatch} onDelete={onDeleteBatch} />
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
