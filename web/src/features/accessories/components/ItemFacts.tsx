// An item's fields in its detail: category, material, location, threshold, a safe purchase link
// and notes.
import type { ReactNode } from "react";
import { useMessages } from "../../../i18n";
import * as text from "../../../i18n/accessories";
import { outsideLinkProps, safeLink } from "../../../lib/display";
import type { AccessoryItem } from "../api";
import { categoryLabel } from "./forms";
import s from "./accessories.module.css";

export function ItemFacts({ item }: { item: AccessoryItem }) {
  const t = useMessages(text);
  const link = safeLink(item.purchase_url);
  const facts: [string, ReactNode][] = [
    [t.detail.category, categoryLabel(item.category, t.categories)],
    [t.detail.material, item.material_finish || "—"],
    [t.detail.location, item.location || "—"],
    [t.detail.threshold, item.low_stock_threshold > 0 ? `${item.low_stock_threshold} ${item.unit}` : t.detail.thresholdNone],
    [
      t.detail.link,
      link ? (
        <a href={link} {...outsideLinkProps} className={s.link}>
          {item.purchase_url.trim()}
        </a>
      ) : (
        item.purchase_url || "—"
      ),
    ],
  ];

  return (
    <dl className={s.facts}>
      {facts.map(([k, v]) => (
        <div key={k} className={s.fact}>
          <dt>{k}</dt>
          <dd>{v}</dd>
        </div>
      ))}
      {item.notes ? (
        <div className={s.fact}>
          <dt>{t.detail.notes}</dt>
          <dd className={s.notes}>{item.notes}</dd>
        </div>
      ) : null}
    </dl>
  );
}
