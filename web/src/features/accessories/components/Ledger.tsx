// The purchase ledger: purchases and box receipts, newest first, with monthly subtotals.
import { PackagePlus } from "lucide-react";
import { AccessoryPicture, ChannelIcon } from "../../../components/Pictures";
import { Empty } from "../../../components/ui/Misc";
import { fmt, useMessages } from "../../../i18n";
import * as text from "../../../i18n/accessories";
import { unitPrice, unitPriceText } from "../../../lib/display";
import { money } from "../../../lib/format";
import { usePrefs } from "../../../lib/prefs";
import type { AccessoryItem } from "../api";
import type { LedgerMonth } from "../model";
import s from "./accessories.module.css";

export function Ledger({ months, onOpen }: { months: LedgerMonth[]; onOpen(item: AccessoryItem): void }) {
  const t = useMessages(text);
  const { symbol } = usePrefs();
  if (months.length === 0) return <Empty title={t.empty.ledger} />;
  return (
    <div className={s.ledger}>
      {months.map((m) => (
        <section key={m.month} className={s.ledgerMonth}>
          <h3 className={`${s.groupHead} num`}>{fmt(m.entries.length === 1 ? t.ledger.monthOne : t.ledger.month, { month: m.month, n: m.entries.length, sum: money(symbol, m.cents / 100) })}</h3>
          <ul className={s.ledgerList}>
            {m.entries.map((e) => {
              if (e.kind === "purchase") {
                const each = unitPrice(e.batch);
                const name = e.item ? [e.item.name, e.item.spec_size].filter(Boolean).join(" · ") : t.ledger.deletedItem;
                return (
                  <li key={e.key} className={s.ledgerRow}>
                    {e.item ? <AccessoryPicture name={e.item.name} category={e.item.category} size={32} /> : <span className={s.pictureGap} />}
                    <div className={s.ledgerMain}>
                      {e.item ? (
                        <button type="button" className={s.linkButton} onClick={() => onOpen(e.item!)}>
                          {name}
                        </button>
                      ) : (
                        <span className={s.muted}>{name}</span>
                      )}
                      <div className={`${s.sub} num`}>
                        {e.date}
                        {e.batch.channel ? (
                          <>
                            {" · "}
                            <ChannelIcon channel={e.batch.channel} size={14} /> {e.batch.channel}
                          </>
                        ) : null}
                        {` · +${e.batch.quantity} ${e.item?.unit ?? ""}`}
                        {each !== null ? ` · ${fmt(t.detail.unitPrice, { price: unitPriceText(symbol, each) })}` : ""}
                      </div>
                    </div>
                    <span className={`${s.amount} num`}>{money(symbol, e.batch.total_price)}</span>
                  </li>
                );
              }
              const r = e.receipt;
              return (
                <li key={e.key} className={s.ledgerRow}>
                  <span className={s.boxMark} aria-hidden>
                    <PackagePlus size={18} strokeWidth={1.75} />
                  </span>
                  <div className={s.ledgerMain}>
                    <span>
                      {r.input.name}
                      <span className={s.tag}>{t.ledger.box}</span>
                    </span>
                    <div className={`${s.sub} num`}>
                      {e.date}
                      {r.input.channel ? ` · ${r.input.channel}` : ""}
                      {" · "}
                      {fmt(t.ledger.boxSummary, { n: r.rows.length, qty: r.total_qty, unit: r.input.unit })}
                    </div>
                  </div>
                  <span className={`${s.amount} num`}>{money(symbol, r.total_cents === null ? null : r.total_cents / 100)}</span>
                </li>
              );
            })}
          </ul>
        </section>
      ))}
    </div>
  );
}
