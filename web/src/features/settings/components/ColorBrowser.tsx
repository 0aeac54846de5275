// Every catalogue colour in one virtualised list (thousands of rows), filtered as you type. A
// scroll re-renders only the list, and of its rows only those that came into view: on a slow
// machine a fast flick through the whole list otherwise held frames for over 100 ms.
import { useVirtualizer } from "@tanstack/react-virtual";
import { Eye, EyeOff, Search, Trash2 } from "lucide-react";
import { memo, useDeferredValue, useMemo, useRef, useState } from "react";
import { Button } from "../../../components/ui/Button";
import { Input, Select } from "../../../components/ui/Field";
import { fmt, useMessages } from "../../../i18n";
import * as text from "../../../i18n/catalog";
import { useNotify } from "../../../lib/notify";
import { useSettingsActions, type CatalogColor, type CatalogState } from "../api";
import { filterColors } from "../catalog";
import s from "./settings.module.css";

const ROW = 52;

export function Swatch({ hex, appearance }: { hex: string; appearance: string }) {
  return <span className={s.swatch} data-appearance={appearance || undefined} style={{ ["--swatch" as string]: /^#[0-9a-f]{6}$/i.test(hex) ? hex : "transparent" }} aria-hidden="true" />;
}

export function ColorBrowser({ state }: { state: CatalogState }) {
  const t = useMessages(text);
  const actions = useSettingsActions();
  const { notify, error } = useNotify();
  const [query, setQuery] = useState("");
  const deferred = useDeferredValue(query);
  const [brand, setBrand] = useState("");
  const [showHidden, setShowHidden] = useState(false);
  const [busy, setBusy] = useState<number | null>(null);

  const shown = useMemo(() => filterColors(state.colors, { query: deferred, brandSlug: brand, showHidden }), [state.colors, deferred, brand, showHidden]);

  const act = async (c: CatalogColor, what: Action) => {
    setBusy(c.id);
    try {
      if (what === "show") await actions.setHidden(c.id, false);
      else await actions.deleteColor(c.id);
      notify(fmt(what === "show" ? t.browse.shownDone : what === "hide" ? t.browse.hiddenDone : t.browse.deletedDone, { name: c.name || c.official_code }));
    } catch (e) {
      error(e);
    } finally {
      setBusy(null);
    }
  };

  return (
    <div className={s.browser}>
      <div className={s.browserBar}>
        <label className={s.search}>
          <Search size={16} strokeWidth={1.75} aria-hidden className={s.searchIcon} />
          <Input type="search" aria-label={t.browse.search} placeholder={t.browse.search} value={query} onChange={(e) => setQuery(e.target.value)} />
        </label>
        <Select aria-label={t.brands} value={brand} onChange={(e) => setBrand(e.target.value)} className={s.brandSelect}>
          <option value="">{t.browse.allBrands}</option>
          {state.summaries.map((b) => (
            <option key={b.brand_slug} value={b.brand_slug}>
              {b.brand}
            </option>
          ))}
        </Select>
        <label className={s.check}>
          <input type="checkbox" checked={showHidden} onChange={(e) => setShowHidden(e.target.checked)} />
          {t.browse.showHidden}
        </label>
        <span className={`${s.muted} num`} aria-live="polite">
          {fmt(t.browse.count, { shown: shown.length, total: state.colors.length })}
        </span>
      </div>
      <ColorRows colors={shown} busy={busy} onAct={(c, what) => void act(c, what)} />
    </div>
  );
}

type Action = "hide" | "show" | "delete";

function ColorRows({ colors, busy, onAct }: { colors: CatalogColor[]; busy: number | null; onAct(c: CatalogColor, what: Action): void }) {
  const t = useMessages(text);
  const parent = useRef<HTMLDivElement>(null);
  const rows = useVirtualizer({ count: colors.length, getScrollElement: () => parent.current, estimateSize: () => ROW, overscan: 4 });
  // The rows keep their props between scrolls, so that rows still in view are not rendered again.
  const act = useRef(onAct);
  act.current = onAct;
  const stableAct = useMemo(() => (c: CatalogColor, what: Action) => act.current(c, what), []);
  return (
    <div ref={parent} className={s.colorList} role="list" aria-label={t.browse.list}>
      {colors.length === 0 ? <p className={s.emptyList}>{t.browse.empty}</p> : null}
      <div style={{ height: rows.getTotalSize(), position: "relative" }}>
        {rows.getVirtualItems().map((v) => (
          <ColorRow key={colors[v.index].id} c={colors[v.index]} start={v.start} busy={busy === colors[v.index].id} onAct={stableAct} />
        ))}
      </div>
    </div>
  );
}

const ColorRow = memo(function ColorRow({ c, start, busy, onAct }: { c: CatalogColor; start: number; busy: boolean; onAct(c: CatalogColor, what: Action): void }) {
  const t = useMessages(text);
  const off = c.hidden || c.deprecated;
  return (
    <div role="listitem" className={s.colorRow} data-off={off || undefined} style={{ height: ROW, transform: `translateY(${start}px)` }}>
      <Swatch hex={c.hex} appearance={c.appearance} />
      <div className={s.colorMain}>
        <div className={s.colorName}>
          {c.name || "—"}
          {c.official_code ? <span className={s.muted}> · {c.official_code}</span> : null}
          {c.source === "custom" ? <span className={s.tag}>{t.browse.custom}</span> : null}
          {c.user_overridden ? <span className={s.tag}>{t.browse.edited}</span> : null}
          {c.hidden ? <span className={s.tag}>{t.browse.hidden}</span> : null}
          {c.deprecated ? <span className={s.tag}>{t.browse.deprecated}</span> : null}
        </div>
        <div className={s.colorSub}>{[c.brand, c.material, c.series, c.finish].filter(Boolean).join(" · ")}</div>
      </div>
      <span className={`${s.hex} num`}>{c.hex}</span>
      {c.source === "custom" ? (
        <Button variant="ghost" size="small" icon aria-label={`${t.browse.delete} ${c.name}`} title={t.browse.delete} disabled={busy} onClick={() => onAct(c, "delete")}>
          <Trash2 size={16} strokeWidth={1.75} />
        </Button>
      ) : c.hidden ? (
        <Button variant="ghost" size="small" icon aria-label={`${t.browse.show} ${c.name}`} title={t.browse.show} disabled={busy} onClick={() => onAct(c, "show")}>
          <Eye size={16} strokeWidth={1.75} />
        </Button>
      ) : (
        <Button variant="ghost" size="small" icon aria-label={`${t.browse.hide} ${c.name}`} title={t.browse.hide} disabled={busy || c.deprecated} onClick={() => onAct(c, "hide")}>
          <EyeOff size={16} strokeWidth={1.75} />
        </Button>
      )}
    </div>
  );
});
