// Stock changes with their notices: a reversible adjustment's notice carries "撤销".
import { useCallback, useState } from "react";
import { fmt, useMessages } from "../../../i18n";
import * as text from "../../../i18n/accessories";
import { useNotify } from "../../../lib/notify";
import { useAccessoryActions, type AccessoryItem } from "../api";

export function useStockActions() {
  const t = useMessages(text);
  const actions = useAccessoryActions();
  const { notify, error } = useNotify();
  const [busy, setBusy] = useState<number | null>(null);

  const undo = useCallback(
    async (eventId: number) => {
      try {
        await actions.undo(eventId);
        notify(t.adjust.undone);
      } catch (e) {
        error(e);
      }
    },
    [actions, notify, error, t],
  );

  const run = useCallback(
    async (item: AccessoryItem, body: { mode: "delta"; delta: number } | { mode: "set"; quantity: number }) => {
      setBusy(item.id);
      try {
        const snap = await actions.adjust(item.id, body);
        const after = snap.items.find((i) => i.id === item.id)?.quantity ?? item.quantity;
        const vars = { name: item.name, unit: item.unit, qty: body.mode === "set" ? after : Math.abs(after - item.quantity) };
        const msg =
          snap.adjustment_id === undefined || snap.adjustment_id === 0
            ? t.adjust.unchanged
            : body.mode === "set"
              ? fmt(t.adjust.counted, vars)
              : after < item.quantity
                ? fmt(t.adjust.issued, vars)
                : fmt(t.adjust.added, vars);
        const id = snap.adjustment_id;
        notify(msg, id ? { action: { label: t.adjust.undo, run: () => void undo(id) } } : undefined);
        return true;
      } catch (e) {
        error(e);
        return false;
      } finally {
        setBusy(null);
      }
    },
    [actions, notify, error, t, undo],
  );

  return { adjust: run, undo, busy };
}
