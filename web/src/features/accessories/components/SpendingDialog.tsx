// What the accessories cost, by category and by location, and what was taken out of stock: the
// figures behind the spending tile.
import { Dialog } from "../../../components/ui/Dialog";
import { fmt, useMessages } from "../../../i18n";
import * as text from "../../../i18n/accessories";
import { accessorySpending, consumption } from "../../../lib/display";
import { money } from "../../../lib/format";
import { usePrefs } from "../../../lib/prefs";
import type { AccessorySnapshot } from "../api";
import { categoryLabel } from "./forms";
import s from "./accessories.module.css";

function Breakdown({ title, rows, blank, label = (k) => k }: { title: string; rows: Map<string, number>; blank: string; label?(key: string): string }) {
  const { symbol } = usePrefs();
  const sorted = [...rows].sort((a, b) => b[1] - a[1] || a[0].localeCompare(b[0]));
  return (
    <section>
      <h3 className={s.sectionTitle}>{title}</h3>
      <ul className={s.breakdown} aria-label={title}>
        {sorted.map(([key, value]) => (
          <li key={key}>
            <span>{key ? label(key) : blank}</span>
            <span className="num">{money(symbol, value)}</span>
          </li>
        ))}
      </ul>
    </section>
  );
}

export function SpendingDialog({ open, snapshot, onClose }: { open: boolean; snapshot: AccessorySnapshot; onClose(): void }) {
  const t = useMessages(text);
  const { symbol } = usePrefs();
  const spent = accessorySpending(snapshot);
  const events = snapshot.stock_events;
  const used = events ? consumption(events) : null;
  // An item that is gone keeps the name and unit its events recorded.
  const names = new Map<number, { name: string; unit: string }>();
  for (const e of events ?? []) if (!names.has(e.item_id)) names.set(e.item_id, { name: e.spec_size ? `${e.name} · ${e.spec_size}` : e.name, unit: e.unit });
  for (const i of snapshot.items) names.set(i.id, { name: i.spec_size ? `${i.name} · ${i.spec_size}` : i.name, unit: i.unit });
  const usedRows = used ? [...used.byItem].sort((a, b) => b[1] - a[1]) : [];

  return (
    <Dialog open={open} onOpenChange={(o) => !o && onClose()} title={t.spending.title} closeLabel={t.detail.close}>
      <div className={s.spending}>
        <p className={`${s.spendingTotal} num`}>{money(symbol, spent.total)}</p>
        {spent.byCategory.size === 0 ? (
          <p className={s.muted}>{t.spending.none}</p>
        ) : (
          <>
            <Breakdown title={t.spending.byCategory} rows={spent.byCategory} blank={t.spending.noCategory} label={(c) => categoryLabel(c, t.categories)} />
            <Breakdown title={t.spending.byLocation} rows={spent.byLocation} blank={t.groups.noLocation} />
          </>
        )}
        <section>
          <h3 className={s.sectionTitle}>{t.spending.used}</h3>
          {used === null ? (
            <p className={s.muted}>{t.history.unsupported}</p>
          ) : used.count === 0 ? (
            <p className={s.muted}>{t.spending.noneUsed}</p>
          ) : (
            <>
              <p className={`${s.muted} num`}>{fmt(t.spending.usedCount, { n: used.count })}</p>
              <ul className={s.breakdown} aria-label={t.spending.used}>
                {usedRows.map(([id, qty]) => (
                  <li key={id}>
                    <span>{names.get(id)?.name ?? ""}</span>
                    <span className="num">
                      {qty} {names.get(id)?.unit ?? ""}
                    </span>
                  </li>
                ))}
              </ul>
            </>
          )}
        </section>
      </div>
    </Dialog>
  );
}
