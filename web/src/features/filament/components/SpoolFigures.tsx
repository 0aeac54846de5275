// A spec's spools as three small figures: unopened, opened and used up, a zero shown muted.
import { useMessages } from "../../../i18n";
import * as text from "../../../i18n/filament";
import type { SpecRow } from "../model/library";
import s from "./library.module.css";

export function SpoolFigures({ row }: { row: SpecRow }) {
  const t = useMessages(text);
  return (
    <div className={s.figures}>
      {(
        [
          ["unopened", row.unopened],
          ["opened", row.opened],
          ["depleted", row.depleted],
        ] as const
      ).map(([k, v]) => (
        <div key={k} className={s.figure} data-zero={v === 0}>
          <b>{v}</b>
          {t.counts[k]}
        </div>
      ))}
    </div>
  );
}
