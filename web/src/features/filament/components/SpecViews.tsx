// The three views of the library: grouped cards, the table and the purchase ledger.
import { fmt, useMessages } from "../../../i18n";
import * as text from "../../../i18n/filament";
import { usePrefs } from "../../../lib/prefs";
import { money } from "../../../lib/format";
import { Button } from "../../../components/ui/Button";
import { Empty } from "../../../components/ui/Misc";
import type { GroupKey, LedgerMonth, SpecRow } from "../model/library";
import { groupRows, isUsedUp } from "../model/library";
import { familyHex, familyLabel } from "../../../lib/family";
import { BrandLogo, ChannelIcon } from "../../../components/Pictures";
import { useReveal, withinBudget } from "../../../lib/reveal";
import { SpoolFigures } from "./SpoolFigures";
import { Swatch } from "./Swatch";
import s from "./library.module.css";

interface ViewProps {
  rows: SpecRow[];
  current: number | null;
  selecting: boolean;
  selected: Set<number>;
  onOpen(id: number): void;
  onToggle(id: number): void;
}

function specMeta(r: SpecRow): string {
  return [r.spec.brand, r.spec.material, r.spec.series].filter(Boolean).join(" · ");
}

function Card({ r, props, onOpenSpool, onDeplete, busy }: { r: SpecRow; props: ViewProps; onOpenSpool(id: number): void; onDeplete(id: number): void; busy: boolean }) {
  const t = useMessages(text);
  const id = r.spec.id;
  const selected = props.selected.has(id);
  return (
    <article className={s.card} aria-current={props.current === id ? "true" : undefined} data-selected={selected} data-usedup={isUsedUp(r)} data-testid="spec-card">
      <div className={s.cardTop}>
        {props.selecting ? (
          <input type="checkbox" className={s.check} checked={selected} onChange={() => props.onToggle(id)} aria-label={fmt(t.card.select, { name: r.spec.color_name })} />
        ) : null}
        <Swatch hex={r.spec.color_hex} appearance={r.spec.color_appearance} />
        <div className={s.cardText}>
          <button type="button" className={s.cardName} onClick={() => (props.selecting ? props.onToggle(id) : props.onOpen(id))}>
            {r.spec.color_name}
          </button>
          <div className={s.cardMeta}>{specMeta(r)}</div>
        </div>
        <BrandLogo brand={r.spec.brand} size={20} />
      </div>
      <SpoolFigures row={r} />
      {!props.selecting ? (
        <div className={s.cardActions}>
          <Button size="small" className={s.openIcon} disabled={busy || r.unopened === 0} onClick={() => onOpenSpool(id)} title={t.card.open}>
            {t.card.open}
          </Button>
          <Button size="small" className={s.depleteIcon} disabled={busy || r.held === 0} onClick={() => onDeplete(id)} title={t.card.deplete}>
            {t.card.deplete}
          </Button>
        </div>
      ) : null}
    </article>
  );
}

export function CardsView(props: ViewProps & { groupBy: GroupKey; onOpenSpool(id: number): void; onDeplete(id: number): void; busy: boolean }) {
  const t = useMessages(text);
  const { locale } = usePrefs();
  const groups = groupRows(props.rows, props.groupBy);
  const { limit, sentinel } = useReveal(props.rows.length);
  return (
    <div className={s.groups}>
      {withinBudget(groups, (g) => g.rows, limit).map(({ group: g, items }) => (
        <section key={g.key || "-"} className={s.group} style={{ ["--n" as string]: Math.min(g.rows.length, 6) }} aria-label={g.key || t.noGroup}>
          <h2 className={s.groupHead}>
            {props.groupBy === "family" ? <Swatch hex={familyHex(g.key)} appearance={g.key === "透明" ? "transparent" : g.key === "多彩" ? "multicolor" : "solid"} size={12} /> : null}
            <span>{g.key ? (props.groupBy === "family" ? familyLabel(g.key, locale) : g.key) : t.noGroup}</span>
            <span className={s.groupCount}>{g.rows.length}</span>
          </h2>
          <div className={s.cards}>
            {items.map((r) => (
              <Card key={r.spec.id} r={r} props={props} onOpenSpool={props.onOpenSpool} onDeplete={props.onDeplete} busy={props.busy} />
            ))}
          </div>
        </section>
      ))}
      {sentinel}
    </div>
  );
}

export function TableView(props: ViewProps) {
  const t = useMessages(text);
  const { symbol, locale } = usePrefs();
  const { limit, sentinel } = useReveal(props.rows.length);
  return (
    <>
      <table className={s.table}>
        <thead>
          <tr>
            {props.selecting ? <th aria-label={t.select.start} /> : null}
            <th>{t.table.color}</th>
            <th>{t.table.brand}</th>
            <th>{t.table.material}</th>
            <th>{t.table.series}</th>
            <th>{t.table.family}</th>
            <th className={s.num}>{t.table.stock}</th>
            <th className={s.num}>{t.table.spent}</th>
            <th>{t.table.last}</th>
          </tr>
        </thead>
        <tbody>
          {props.rows.slice(0, limit).map((r) => {
            const id = r.spec.id;
            return (
              <tr key={id} aria-current={props.current === id ? "true" : undefined} onClick={() => (props.selecting ? props.onToggle(id) : props.onOpen(id))}>
                {props.selecting ? (
                  <td data-label="">
                    <input type="checkbox" className={s.check} checked={props.selected.has(id)} onClick={(e) => e.stopPropagation()} onChange={() => props.onToggle(id)} aria-label={fmt(t.card.select, { name: r.spec.color_name })} />
                  </td>
                ) : null}
                <td data-label="">
                  <div className={s.colorCell}>
                    <Swatch hex={r.spec.color_hex} appearance={r.spec.color_appearance} size={16} />
                    <button type="button" onClick={(e) => { e.stopPropagation(); if (props.selecting) props.onToggle(id); else props.onOpen(id); }}>
                      {r.spec.color_name}
                    </button>
                    {r.spec.official_code ? <span className={s.muted}>{r.spec.official_code}</span> : null}
                  </div>
                </td>
                <td data-label={t.table.brand}>{r.spec.brand}</td>
                <td data-label={t.table.material}>{r.spec.material}</td>
                <td data-label={t.table.series}>{r.spec.series || "—"}</td>
                <td data-label={t.table.family}>{familyLabel(r.spec.color_family, locale) || "—"}</td>
                <td data-label={t.table.stock} className={s.num}>
                  <span className={s.stockTriple} title={`${t.counts.unopened} / ${t.counts.opened} / ${t.counts.depleted}`}>
                    {r.unopened} <i>/</i> {r.opened} <i>/</i> {r.depleted}
                  </span>
                </td>
                <td data-label={t.table.spent} className={s.num}>
                  {money(symbol, r.spent)}
                </td>
                <td data-label={t.table.last} className="num">
                  {r.lastPurchase || "—"}
                </td>
              </tr>
            );
          })}
        </tbody>
      </table>
      {sentinel}
    </>
  );
}

export function LedgerView({ months, onOpen }: { months: LedgerMonth[]; onOpen(id: number): void }) {
  const t = useMessages(text);
  const { symbol } = usePrefs();
  const { limit, sentinel } = useReveal(months.reduce((n, m) => n + m.entries.length, 0));
  if (months.length === 0) return <Empty title={t.ledger.empty} />;
  return (
    <>
      {withinBudget(months, (m) => m.entries, limit).map(({ group: m, items }) => (
        <section key={m.month || "-"} className={s.month} aria-label={m.month || t.ledger.undated}>
          <h2 className={s.monthHead}>
            <span>{m.month ? fmt(t.ledger.month, { month: m.month }) : t.ledger.undated}</span>
            <span>{fmt(t.ledger.subtotal, { amount: money(symbol, m.total), count: m.spools })}</span>
          </h2>
          <table className={s.table}>
            <thead>
              <tr>
                <th>{t.ledger.date}</th>
                <th>{t.ledger.spec}</th>
                <th>{t.ledger.channel}</th>
                <th className={s.num}>{t.ledger.quantity}</th>
                <th className={s.num}>{t.ledger.unitPrice}</th>
                <th className={s.num}>{t.ledger.total}</th>
              </tr>
            </thead>
            <tbody>
              {items.map(({ batch, spec, total }) => (
                <tr key={batch.id} onClick={() => spec && onOpen(spec.id)}>
                  <td data-label={t.ledger.date} className="num">
                    {batch.purchase_date || "—"}
                  </td>
                  <td data-label="">
                    {spec ? (
                      <div className={s.colorCell}>
                        <Swatch hex={spec.color_hex} appearance={spec.color_appearance} size={16} />
                        <span>
                          {spec.color_name} <span className={s.muted}>{[spec.brand, spec.material].join(" · ")}</span>
                        </span>
                      </div>
                    ) : (
                      "—"
                    )}
                  </td>
                  <td data-label={t.ledger.channel}>
                    <span className={s.channel}>
                      <ChannelIcon channel={batch.channel} />
                      {batch.channel || "—"}
                    </span>
                  </td>
                  <td data-label={t.ledger.quantity} className={s.num}>
                    {batch.quantity}
                  </td>
                  <td data-label={t.ledger.unitPrice} className={s.num}>
                    {money(symbol, batch.unit_price)}
                  </td>
                  <td data-label={t.ledger.total} className={s.num}>
                    {money(symbol, total)}
                  </td>
                </tr>
              ))}
            </tbody>
          </table>
        </section>
      ))}
      {sentinel}
    </>
  );
}
