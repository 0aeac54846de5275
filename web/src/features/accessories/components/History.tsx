// The stock history as a timeline: undone events struck through, the one undoable event offers "撤销".
import { useMemo, useState } from "react";
import { Button } from "../../../components/ui/Button";
import { Dialog } from "../../../components/ui/Dialog";
import { Select } from "../../../components/ui/Field";
import { fmt, useMessages } from "../../../i18n";
import * as text from "../../../i18n/accessories";
import type { AccessoryEvent } from "../api";
import s from "./accessories.module.css";

function when(ts: string): string {
  // RFC 3339 UTC → the browser's local date and time, YYYY-MM-DD HH:MM.
  const d = new Date(ts);
  if (Number.isNaN(d.getTime())) return ts;
  const p = (n: number) => String(n).padStart(2, "0");
  return `${d.getFullYear()}-${p(d.getMonth() + 1)}-${p(d.getDate())} ${p(d.getHours())}:${p(d.getMinutes())}`;
}

export function EventList({ events, onUndo, showName = true }: { events: AccessoryEvent[]; onUndo(id: number): Promise<void>; showName?: boolean }) {
  const t = useMessages(text);
  const [busy, setBusy] = useState<number | null>(null);
  if (events.length === 0) return <p className={s.muted}>{t.history.empty}</p>;
  return (
    <ol className={s.timeline}>
      {events.map((e) => {
        const undone = e.undone_at !== "";
        const diff = e.after_qty - e.before_qty;
        return (
          <li key={e.id} className={s.event} data-undone={undone || undefined}>
            <span className={s.eventDot} data-dir={diff < 0 ? "down" : "up"} aria-hidden="true" />
            <div className={s.eventMain}>
              <div className={s.eventLine}>
                {showName ? (
                  <span className={s.eventName}>
                    {e.name}
                    {e.spec_size ? <span className={s.muted}> · {e.spec_size}</span> : null}
                  </span>
                ) : null}
                <span className={`${s.eventChange} num`}>{fmt(t.history.change, { before: e.before_qty, after: e.after_qty, unit: e.unit })}</span>
                <span className={s.eventMode}>{e.mode === "set" ? t.history.set : t.history.delta}</span>
                {undone ? <span className={s.eventUndone}>{t.history.undone}</span> : null}
              </div>
              <div className={`${s.eventTime} num`}>{when(e.created_at)}</div>
            </div>
            {e.can_undo && !undone ? (
              <Button
                size="small"
                disabled={busy !== null}
                onClick={async () => {
                  setBusy(e.id);
                  try {
                    await onUndo(e.id);
                  } finally {
                    setBusy(null);
                  }
                }}
              >
                {t.history.undo}
              </Button>
            ) : null}
          </li>
        );
      })}
    </ol>
  );
}

export function HistoryDialog({ open, events, onClose, onUndo }: { open: boolean; events: AccessoryEvent[] | undefined; onClose(): void; onUndo(id: number): Promise<void> }) {
  const t = useMessages(text);
  const [item, setItem] = useState<number>(0);
  const names = useMemo(() => {
    const m = new Map<number, string>();
    for (const e of events ?? []) if (!m.has(e.item_id)) m.set(e.item_id, e.spec_size ? `${e.name} · ${e.spec_size}` : e.name);
    return [...m];
  }, [events]);
  const shown = (events ?? []).filter((e) => item === 0 || e.item_id === item);
  return (
    <Dialog open={open} onOpenChange={(o) => !o && onClose()} title={t.history.title} closeLabel={t.detail.close} wide>
      {events === undefined ? (
        <p className={s.muted}>{t.history.unsupported}</p>
      ) : (
        <>
          {names.length > 1 ? (
            <div className={s.historyFilter}>
              <Select aria-label={t.history.all} value={item} onChange={(e) => setItem(Number(e.target.value))}>
                <option value={0}>{t.history.all}</option>
                {names.map(([id, n]) => (
                  <option key={id} value={id}>
                    {fmt(t.history.filterItem, { name: n })}
                  </option>
                ))}
              </Select>
            </div>
          ) : null}
          <EventList events={shown} onUndo={onUndo} />
        </>
      )}
    </Dialog>
  );
}
