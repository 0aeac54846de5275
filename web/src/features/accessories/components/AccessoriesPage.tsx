// The accessories screen: key figures, the toolbar, the item views and ledger, the detail panel and
// every dialog of the screen.
import { CheckSquare, ChevronRight, History as HistoryIcon, LayoutGrid, List, PackagePlus, Plus, ReceiptText, Search, SlidersHorizontal, Trash2 } from "lucide-react";
import { useDeferredValue, useEffect, useMemo, useState } from "react";
import { Button } from "../../../components/ui/Button";
import { Dialog } from "../../../components/ui/Dialog";
import { Field, Input, Select } from "../../../components/ui/Field";
import { Empty, Spinner } from "../../../components/ui/Misc";
import { Segmented } from "../../../components/ui/Segmented";
import { fmt, useMessages } from "../../../i18n";
import * as text from "../../../i18n/accessories";
import * as boxText from "../../../i18n/box";
import { errorText } from "../../../lib/api";
import { money } from "../../../lib/format";
import { useNotify } from "../../../lib/notify";
import { usePrefs } from "../../../lib/prefs";
import { useAccessoryActions, useAccessorySnapshot, type AccessoryBatch, type AccessoryItem } from "../api";
import { filterItems, groupItems, keyFigures, ledger, locations, sortItems, type Grouping, type SortOrder, type StatusFilter } from "../model";
import { BatchDialog, type BatchTarget } from "./BatchDialog";
import { Confirm, type ConfirmRequest } from "./Confirm";
import { DetailPanel } from "./DetailPanel";
import { HistoryDialog } from "./History";
import { categoryLabel } from "./forms";
import { ItemForm } from "./ItemForm";
import { SpendingDialog } from "./SpendingDialog";
import { ItemCards, ItemRows } from "./ItemViews";
import { Ledger } from "./Ledger";
import { useStockActions } from "./useStockActions";
import s from "./accessories.module.css";

type View = "table" | "cards" | "ledger";

export function AccessoriesPage({ onBoxImport }: { onBoxImport(): void }) {
  const t = useMessages(text);
  const boxTitle = useMessages(boxText).title;
  const { symbol } = usePrefs();
  const { notify, error } = useNotify();
  const query = useAccessorySnapshot();
  const actions = useAccessoryActions();
  const stock = useStockActions();

  const [search, setSearch] = useState("");
  const deferred = useDeferredValue(search);
  const [location, setLocation] = useState("");
  const [status, setStatus] = useState<StatusFilter>("all");
  const [sort, setSort] = useState<SortOrder>("recent");
  const [grouping, setGrouping] = useState<Grouping>("none");
  const [view, setView] = useState<View>("table");
  const [activeId, setActiveId] = useState<number | null>(null);
  const [selecting, setSelecting] = useState(false);
  const [selected, setSelected] = useState<Set<number>>(new Set());
  const [form, setForm] = useState<{ item: AccessoryItem | null } | null>(null);
  const [batch, setBatch] = useState<BatchTarget | null>(null);
  const [confirm, setConfirm] = useState<ConfirmRequest | null>(null);
  const [historyOpen, setHistoryOpen] = useState(false);
  const [spendingOpen, setSpendingOpen] = useState(false);
  const [filtersOpen, setFiltersOpen] = useState(false);

  const snap = query.data;
  const items = snap?.items;
  const locs = useMemo(() => locations(items ?? []), [items]);
  const shown = useMemo(
    () => (items ? sortItems(filterItems(items, { query: deferred, location, status }, (c) => categoryLabel(c, t.categories)), sort) : []),
    [items, deferred, location, status, sort, t],
  );
  const groups = useMemo(() => (snap ? groupItems(shown, grouping, snap) : []), [shown, grouping, snap]);
  const figures = useMemo(() => (snap ? keyFigures(snap) : null), [snap]);
  const months = useMemo(() => (snap && view === "ledger" ? ledger(snap) : []), [snap, view]);
  const active = activeId === null ? undefined : items?.find((i) => i.id === activeId);

  // A deleted item closes its panel; a selection forgets items that are gone.
  useEffect(() => {
    if (activeId !== null && items && !items.some((i) => i.id === activeId)) setActiveId(null);
    setSelected((sel) => {
      if (!items) return sel;
      const keep = new Set([...sel].filter((id) => items.some((i) => i.id === id)));
      return keep.size === sel.size ? sel : keep;
    });
  }, [items, activeId]);

  useEffect(() => {
    if (!active) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape" && !document.querySelector("[role=dialog]")) setActiveId(null);
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [active]);

  if (query.isPending) {
    return (
      <div className={s.center}>
        <Spinner label={t.title} />
      </div>
    );
  }
  if (query.isError || !snap || !figures) {
    return (
      <div className={s.center}>
        <Empty title={t.loadFailed}>
          <p className={s.muted}>{errorText(query.error)}</p>
          <Button variant="primary" onClick={() => void query.refetch()}>
            {t.retry}
          </Button>
        </Empty>
      </div>
    );
  }

  const toggle = (id: number) =>
    setSelected((sel) => {
      const next = new Set(sel);
      if (next.has(id)) next.delete(id);
      else next.add(id);
      return next;
    });
  const step = (item: AccessoryItem, delta: number) => void stock.adjust(item, { mode: "delta", delta });
  const askDeleteItems = (ids: number[], single?: AccessoryItem) =>
    setConfirm({
      title: single ? t.confirm.deleteItemTitle : t.selection.confirmTitle,
      body: single ? fmt(t.confirm.deleteItemBody, { name: single.name }) : fmt(t.selection.confirmBody, { n: ids.length }),
      run: async () => {
        try {
          await actions.remove(ids);
          notify(fmt(ids.length === 1 ? t.selection.doneOne : t.selection.done, { n: ids.length }));
          setSelected(new Set());
          setSelecting(false);
        } catch (e) {
          error(e);
          throw e;
        }
      },
    });
  const askDeleteBatch = (b: AccessoryBatch) =>
    setConfirm({
      title: t.detail.deletePurchase,
      body: t.detail.confirmDeletePurchase,
      run: async () => {
        try {
          await actions.deleteBatch(b.id);
          notify(t.detail.purchaseDeleted);
        } catch (e) {
          error(e);
          throw e;
        }
      },
    });

  const filtered = location !== "" || status !== "all";
  const filterControls = (
    <>
      <Field label={t.toolbar.location} className={s.filterField}>
        {(id) => (
          <Select id={id} value={location} onChange={(e) => setLocation(e.target.value)}>
            <option value="">{t.toolbar.allLocations}</option>
            {locs.map((l) => (
              <option key={l} value={l}>
                {l}
              </option>
            ))}
          </Select>
        )}
      </Field>
      <Field label={t.toolbar.status} className={s.filterField}>
        {(id) => (
          <Select id={id} value={status} onChange={(e) => setStatus(e.target.value as StatusFilter)}>
            <option value="all">{t.toolbar.allStatus}</option>
            <option value="ok">{t.state.ok}</option>
            <option value="low">{t.state.low}</option>
            <option value="out">{t.state.out}</option>
          </Select>
        )}
      </Field>
      <Field label={t.toolbar.sort} className={s.filterField}>
        {(id) => (
          <Select id={id} value={sort} onChange={(e) => setSort(e.target.value as SortOrder)}>
            {(Object.keys(t.sorts) as SortOrder[]).map((k) => (
              <option key={k} value={k}>
                {t.sorts[k]}
              </option>
            ))}
          </Select>
        )}
      </Field>
      <Field label={t.toolbar.group} className={s.filterField}>
        {(id) => (
          <Select id={id} value={grouping} onChange={(e) => setGrouping(e.target.value as Grouping)} disabled={view === "ledger"}>
            {(["none", "category", "size", "location", "box"] as Grouping[]).map((k) => (
              <option key={k} value={k}>
                {t.groups[k]}
              </option>
            ))}
          </Select>
        )}
      </Field>
    </>
  );

  const viewProps = { activeId, busyId: stock.busy, selecting, selected, onToggle: toggle, onOpen: (i: AccessoryItem) => setActiveId(i.id), onStep: step };
  const groupLabel = (label: string | null) => {
    if (label !== null) {
      if (grouping === "category") return categoryLabel(label, t.categories);
      if (grouping !== "box") return label;
      const [name, date] = label.split("\u0000");
      return fmt(t.groups.boxLabel, { name, date });
    }
    return grouping === "location" ? t.groups.noLocation : grouping === "size" ? t.groups.noSize : t.groups.noBox;
  };

  return (
    <div className={s.page} data-panel={active ? "open" : undefined}>
      <div className={s.listSide}>
        <div className={s.toolbar}>
          <label className={s.search}>
            <Search size={16} strokeWidth={1.75} aria-hidden className={s.searchIcon} />
            <Input data-search type="search" aria-label={t.toolbar.searchLabel} placeholder={t.toolbar.search} value={search} onChange={(e) => setSearch(e.target.value)} />
          </label>
          <div className={s.inlineFilters}>{filterControls}</div>
          <Button className={s.filterButton} onClick={() => setFiltersOpen(true)} aria-pressed={filtered} aria-label={t.toolbar.filters}>
            <SlidersHorizontal size={16} strokeWidth={1.75} />
            <span>{t.toolbar.filters}</span>
          </Button>
          <span className={s.grow} />
          <Segmented<View>
            label={t.toolbar.view}
            value={view}
            onChange={setView}
            options={[
              { value: "table", label: <List size={16} strokeWidth={1.75} />, title: t.views.table },
              { value: "cards", label: <LayoutGrid size={16} strokeWidth={1.75} />, title: t.views.cards },
              { value: "ledger", label: <ReceiptText size={16} strokeWidth={1.75} />, title: t.views.ledger },
            ]}
          />
          <Button icon aria-label={t.toolbar.history} title={t.toolbar.history} onClick={() => setHistoryOpen(true)}>
            <HistoryIcon size={16} strokeWidth={1.75} />
          </Button>
          {view !== "ledger" ? (
            <Button icon aria-label={selecting ? t.toolbar.doneSelect : t.toolbar.select} title={t.toolbar.select} aria-pressed={selecting} onClick={() => { setSelecting((x) => !x); setSelected(new Set()); }}>
              <CheckSquare size={16} strokeWidth={1.75} />
            </Button>
          ) : null}
          <Button onClick={onBoxImport} className={s.boxButton} aria-label={boxTitle} title={boxTitle}>
            <PackagePlus size={16} strokeWidth={1.75} />
            <span>{boxTitle}</span>
          </Button>
          <Button variant="primary" className={s.addButton} onClick={() => setForm({ item: null })}>
            <Plus size={16} strokeWidth={1.75} />
            {t.toolbar.add}
          </Button>
        </div>

        <section className={s.figures} aria-label={t.figures.label}>
          <Figure label={t.figures.kinds} value={String(figures.kinds)} />
          <Figure label={t.figures.low} value={String(figures.low)} tone={figures.low > 0 ? "low" : undefined} />
          <Figure label={t.figures.out} value={String(figures.out)} tone={figures.out > 0 ? "out" : undefined} />
          <Figure label={t.figures.spending} value={money(symbol, figures.spending)} onOpen={() => setSpendingOpen(true)} openLabel={t.figures.spendingOpen} />
        </section>

        {selecting ? (
          <div className={s.selectBar} role="region" aria-label={t.toolbar.select}>
            <label className={s.check}>
              <input
                type="checkbox"
                checked={shown.length > 0 && shown.every((i) => selected.has(i.id))}
                onChange={(e) => setSelected(e.target.checked ? new Set(shown.map((i) => i.id)) : new Set())}
              />
              {t.row.selectAll}
            </label>
            <span className="num">{fmt(t.selection.count, { n: selected.size })}</span>
            <span className={s.grow} />
            <Button variant="danger" disabled={selected.size === 0} onClick={() => askDeleteItems([...selected])}>
              <Trash2 size={16} strokeWidth={1.75} />
              {t.selection.delete}
            </Button>
            <Button onClick={() => { setSelecting(false); setSelected(new Set()); }}>{t.toolbar.doneSelect}</Button>
          </div>
        ) : null}

        <div className={s.body}>
          {view === "ledger" ? (
            <Ledger months={months} onOpen={(i) => setActiveId(i.id)} />
          ) : snap.items.length === 0 ? (
            <Empty title={t.empty.none}>
              <p className={s.muted}>{t.empty.noneHint}</p>
              <Button variant="primary" onClick={() => setForm({ item: null })}>
                <Plus size={16} strokeWidth={1.75} />
                {t.toolbar.add}
              </Button>
            </Empty>
          ) : shown.length === 0 ? (
            <Empty title={t.empty.filtered}>
              <Button onClick={() => { setSearch(""); setLocation(""); setStatus("all"); }}>{t.toolbar.clearFilters}</Button>
            </Empty>
          ) : (
            groups.map((g) => (
              <section key={g.key} className={s.group}>
                {grouping !== "none" ? (
                  <h3 className={s.groupHead}>
                    {groupLabel(g.label)}
                    <span className={`${s.groupCount} num`}>{g.items.length}</span>
                  </h3>
                ) : null}
                {view === "table" ? <ItemRows items={g.items} {...viewProps} /> : <ItemCards items={g.items} {...viewProps} />}
              </section>
            ))
          )}
        </div>
      </div>

      {active ? (
        <DetailPanel
          item={active}
          snapshot={snap}
          busy={stock.busy === active.id}
          onClose={() => setActiveId(null)}
          onAdjust={(body) => stock.adjust(active, body)}
          onUndo={stock.undo}
          onEdit={() => setForm({ item: active })}
          onDelete={() => askDeleteItems([active.id], active)}
          onRestock={() => setBatch({ kind: "restock", item: active })}
          onEditBatch={(b) => setBatch({ kind: "edit", batch: b, item: active })}
          onDeleteBatch={askDeleteBatch}
        />
      ) : null}

      <Button variant="primary" className={s.fab} aria-label={t.toolbar.add} onClick={() => setForm({ item: null })}>
        <Plus size={22} strokeWidth={1.75} />
      </Button>

      <ItemForm open={form !== null} item={form?.item ?? null} locationsList={locs} onClose={() => setForm(null)} onCreated={(id) => setActiveId(id)} />
      <BatchDialog target={batch} onClose={() => setBatch(null)} />
      <Confirm request={confirm} onClose={() => setConfirm(null)} />
      <SpendingDialog open={spendingOpen} snapshot={snap} onClose={() => setSpendingOpen(false)} />
      <HistoryDialog open={historyOpen} events={snap.stock_events} onClose={() => setHistoryOpen(false)} onUndo={stock.undo} />
      <Dialog
        open={filtersOpen}
        onOpenChange={setFiltersOpen}
        title={t.toolbar.filters}
        closeLabel={t.detail.close}
        footer={
          <>
            <Button onClick={() => { setLocation(""); setStatus("all"); setSort("recent"); setGrouping("none"); }}>{t.toolbar.clearFilters}</Button>
            <Button variant="primary" onClick={() => setFiltersOpen(false)}>
              {t.toolbar.applyFilters}
            </Button>
          </>
        }
      >
        <div className={s.sheetFilters}>{filterControls}</div>
      </Dialog>
    </div>
  );
}

function Figure({ label, value, tone, onOpen, openLabel }: { label: string; value: string; tone?: "low" | "out"; onOpen?(): void; openLabel?: string }) {
  const inner = (
    <>
      <div className={s.figureLabel}>{label}</div>
      <div className={`${s.figureValue} num`}>{value}</div>
    </>
  );
  if (onOpen) {
    return (
      <button type="button" className={`${s.figure} ${s.figureButton}`} onClick={onOpen} aria-label={`${label} ${value}`} title={openLabel}>
        {inner}
        <ChevronRight size={16} strokeWidth={1.75} className={s.figureChevron} aria-hidden />
      </button>
    );
  }
  return (
    <div className={s.figure} data-tone={tone}>
      {inner}
    </div>
  );
}
