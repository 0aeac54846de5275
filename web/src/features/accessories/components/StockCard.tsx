// An item's stock in its detail: the count and its state, quick plus and minus, and an amount to
// issue or to count at a stocktake, or a restock.
import { Minus, Plus } from "lucide-react";
import { useEffect, useState } from "react";
import { Button } from "../../../components/ui/Button";
import { Input } from "../../../components/ui/Field";
import { fmt, useMessages } from "../../../i18n";
import * as text from "../../../i18n/accessories";
import { stockState } from "../../../lib/display";
import type { AccessoryItem } from "../api";
import { wholeNumber } from "./forms";
import { StockBadge } from "./ItemViews";
import s from "./accessories.module.css";

interface Props {
  item: AccessoryItem;
  busy: boolean;
  onAdjust(body: { mode: "delta"; delta: number } | { mode: "set"; quantity: number }): Promise<boolean>;
  onRestock(): void;
}

export function StockCard({ item, busy, onAdjust, onRestock }: Props) {
  const t = useMessages(text);
  const [amount, setAmount] = useState("");
  const [amountError, setAmountError] = useState(false);
  useEffect(() => {
    setAmount("");
    setAmountError(false);
  }, [item.id]);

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

  return (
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
  );
}
