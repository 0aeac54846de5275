// Statistics from the filament snapshot: spools by state, colours and materials in stock,
// spending (per month too) and a colour-family donut drawn in the families' own colours.
import { useQuery } from "@tanstack/react-query";
import { useMemo } from "react";
import { fmt, useMessages } from "../../../i18n";
import * as text from "../../../i18n/stats";
import * as shellText from "../../../i18n/shell";
import { api, errorText } from "../../../lib/api";
import { familyHex, familyLabel } from "../../../lib/family";
import type { SpoolerySnapshot } from "../../../lib/filament-records";
import { money } from "../../../lib/format";
import { usePrefs } from "../../../lib/prefs";
import { queryKeys } from "../../../lib/queries";
import { Button } from "../../../components/ui/Button";
import { Empty, Spinner } from "../../../components/ui/Misc";
import { statsOf } from "../model/stats";
import s from "./stats.module.css";

const loadSnapshot = () => api.get<SpoolerySnapshot>("/spoolery/snapshot");

function Donut({ parts, label }: { parts: Array<{ key: string; value: number; color: string }>; label: string }) {
  const total = parts.reduce((n, p) => n + p.value, 0);
  const r = 42;
  const circ = 2 * Math.PI * r;
  let offset = 0;
  return (
    <svg viewBox="0 0 120 120" className={s.donut} role="img" aria-label={label}>
      <circle cx="60" cy="60" r={r} fill="none" stroke="var(--surface-3)" strokeWidth="18" />
      {parts.map((p) => {
        const len = (p.value / total) * circ;
        const el = (
          <circle
            key={p.key}
            cx="60"
            cy="60"
            r={r}
            fill="none"
            stroke={p.color}
            strokeWidth="18"
            strokeDasharray={`${len} ${circ - len}`}
            strokeDashoffset={-offset}
            transform="rotate(-90 60 60)"
          />
        );
        offset += len;
        return el;
      })}
      {/* Hairlines on both edges keep a family as dark or light as the page readable. */}
      <circle cx="60" cy="60" r={r + 9} fill="none" className={s.donutEdge} />
      <circle cx="60" cy="60" r={r - 9} fill="none" className={s.donutEdge} />
      <text x="60" y="58" textAnchor="middle" className={s.donutValue}>
        {total}
      </text>
    </svg>
  );
}

export function StatsPage() {
  const t = useMessages(text);
  const c = useMessages(shellText).common;
  const { symbol, locale } = usePrefs();
  const q = useQuery({ queryKey: queryKeys.filament, queryFn: loadSnapshot });
  const st = useMemo(() => (q.data ? statsOf(q.data) : null), [q.data]);
  if (!st && q.isError) {
    return (
      <div className={s.page}>
        <Empty title={errorText(q.error)}>
          <Button onClick={() => void q.refetch()}>{c.retry}</Button>
        </Empty>
      </div>
    );
  }
  if (!st) {
    return (
      <div className={s.page} style={{ display: "flex", justifyContent: "center", paddingTop: 48 }}>
        <Spinner label={c.loading} />
      </div>
    );
  }
  const held = st.unopened + st.opened;
  const all = held + st.depleted;
  const maxMonth = Math.max(1, ...st.months.map((m) => m.spent));
  const months = st.months.slice(-12);

  return (
    <div className={s.page}>
      <h1 className={s.title}>{t.title}</h1>
      <div className={s.tiles}>
        <div className={s.tile}>
          <span>{t.held}</span>
          <b className="num">{fmt(t.heldValue, { count: held })}</b>
        </div>
        <div className={s.tile}>
          <span>{t.colors}</span>
          <b className="num">{st.colorsInStock}</b>
        </div>
        <div className={s.tile}>
          <span>{t.materials}</span>
          <b className="num">{st.materialsInStock}</b>
        </div>
        <div className={s.tile}>
          <span>{t.spent}</span>
          <b className="num">{money(symbol, st.spent)}</b>
          {st.unpricedBatches ? <small>{fmt(t.unpriced, { count: st.unpricedBatches })}</small> : null}
        </div>
      </div>

      {all === 0 ? (
        <Empty title={t.noData}>
          <p>{t.empty}</p>
        </Empty>
      ) : (
        <div className={s.charts}>
          <section className={s.card} aria-labelledby="st-state">
            <h2 id="st-state">{t.byState}</h2>
            <div className={s.stateBar} role="img" aria-label={`${t.unopened} ${st.unopened}, ${t.opened} ${st.opened}, ${t.depleted} ${st.depleted}`}>
              {st.unopened ? <span style={{ flexGrow: st.unopened, background: "var(--accent)" }} /> : null}
              {st.opened ? <span style={{ flexGrow: st.opened, background: "var(--low)" }} /> : null}
              {st.depleted ? <span style={{ flexGrow: st.depleted, background: "var(--border-strong)" }} /> : null}
            </div>
            <ul className={s.legend} data-figures>
              {(
                [
                  ["unopened", st.unopened, "var(--accent)"],
                  ["opened", st.opened, "var(--low)"],
                  ["depleted", st.depleted, "var(--border-strong)"],
                ] as const
              ).map(([k, n, color]) => (
                <li key={k}>
                  <span>
                    <i style={{ background: color }} />
                    {t[k]}
                  </span>
                  <b className="num">{n}</b>
                </li>
              ))}
            </ul>
          </section>

          <section className={s.card} aria-labelledby="st-family">
            <h2 id="st-family">{t.byFamily}</h2>
            {st.families.length ? (
              <div className={s.familyRow}>
                <Donut label={t.byFamily} parts={st.families.map((f) => ({ key: f.family, value: f.spools, color: familyHex(f.family) }))} />
                <ul className={s.legend} data-column>
                  {st.families.map((f) => (
                    <li key={f.family}>
                      <i style={{ background: familyHex(f.family) }} />
                      {fmt(t.familyLegend, { family: familyLabel(f.family, locale), count: f.spools, share: `${Math.round((f.spools / held) * 100)}%` })}
                    </li>
                  ))}
                </ul>
              </div>
            ) : (
              <p className={s.muted}>{t.noData}</p>
            )}
          </section>

          <section className={`${s.card} ${s.wide}`} aria-labelledby="st-month">
            <h2 id="st-month">{t.byMonth}</h2>
            {months.length ? (
              <div className={s.bars}>
                {months.map((m) => (
                  <div key={m.month} className={s.bar}>
                    <span className={`${s.barValue} num`}>{money(symbol, m.spent)}</span>
                    <span className={s.barFill} style={{ height: `${Math.max(2, (m.spent / maxMonth) * 100)}%` }} />
                    <span className={`${s.barLabel} num`}>{m.month.slice(2)}</span>
                  </div>
                ))}
              </div>
            ) : (
              <p className={s.muted}>{t.noData}</p>
            )}
          </section>
        </div>
      )}
    </div>
  );
}
