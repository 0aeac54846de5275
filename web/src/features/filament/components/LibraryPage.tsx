// The filament library: toolbar with search, filters, sort, grouping and views; the cards, table
// or purchase ledger; the detail panel; the spec and batch forms; and selecting many at once.
import { useQuery } from "@tanstack/react-query";
import { CheckSquare, LayoutGrid, List, Plus, ReceiptText, Search, SlidersHorizontal } from "lucide-react";
import { Suspense, useCallback, useDeferredValue, useMemo, useState } from "react";
import { fmt, useMessages } from "../../../i18n";
import * as text from "../../../i18n/filament";
import * as shellText from "../../../i18n/shell";
import { errorText } from "../../../lib/api";
import { usePrefs } from "../../../lib/prefs";
import { queryKeys } from "../../../lib/queries";
import { Button } from "../../../components/ui/Button";
import { Confirm } from "../../../components/ui/Confirm";
import { Dialog } from "../../../components/ui/Dialog";
import { PartBoundary } from "../../../components/ui/PartBoundary";
import { Input, Select } from "../../../components/ui/Field";
import { Empty, Spinner } from "../../../components/ui/Misc";
import { Segmented } from "../../../components/ui/Segmented";
import { Switch } from "../../../components/ui/Switch";
import * as api from "../api";
import type { PurchaseBatch, SpoolerySnapshot } from "../api/types";
import { useSnapshotMutation } from "../api/mutations";
import { buildRows, distinct, emptyFilters, filterChoices, filterRows, ledger, sortRows, type ChoiceKey, type Filters, type GroupKey, type SortKey, type StockFilter } from "../model/library";
import { familyLabel } from "../../../lib/family";
import { BatchForm, DetailPanel, SpecForm } from "./libraryParts";
import { CardsView, LedgerView, TableView } from "./SpecViews";
import s from "./library.module.css";

type View = "cards" | "table" | "ledger";
const sortKeys: SortKey[] = ["newest", "name", "brand", "stock_desc", "stock_asc", "recent_purchase"];
const groupKeys: GroupKey[] = ["family", "material", "series", "brand"];
const stockKeys: StockFilter[] = ["all", "in_stock", "unopened", "opened", "depleted"];

type Pending = { kind: "deleteSpec"; id: number; name: string } | { kind: "deleteBatch"; batch: PurchaseBatch } | { kind: "depleteMany" } | { kind: "deleteMany" } | null;

function FilterFields({ filters, setFilters, choices, compact }: { filters: Filters; setFilters(f: Filters): void; choices: Record<ChoiceKey, string[]>; compact?: boolean }) {
  const t = useMessages(text);
  const { locale } = usePrefs();
  const select = (k: ChoiceKey) => (
    <Select key={k} aria-label={t.filters[k]} value={filters[k]} onChange={(e) => setFilters({ ...filters, [k]: e.target.value })}>
      <option value="">
        {t.filters[k]}: {t.filters.any}
      </option>
      {choices[k].map((v) => (
        <option key={v} value={v}>
          {k === "family" ? familyLabel(v, locale) : v}
        </option>
      ))}
    </Select>
  );
  return (
    <>
      {select("family")}
      {select("material")}
      {compact ? null : select("series")}
      {select("brand")}
      <Select aria-label={t.filters.stock} value={filters.stock} onChange={(e) => setFilters({ ...filters, stock: e.target.value as StockFilter })}>
        {stockKeys.map((k) => (
          <option key={k} value={k}>
            {t.filters.stock}: {t.stock[k]}
          </option>
        ))}
      </Select>
      {compact ? null : <Switch checked={filters.showDepleted} onChange={(v) => setFilters({ ...filters, showDepleted: v })} label={t.filters.showDepleted} />}
    </>
  );
}

export function LibraryPage({ view: routeView, onLedgerChange }: { view?: "ledger"; onLedgerChange(ledger: boolean): void }) {
  const t = useMessages(text);
  const c = useMessages(shellText).common;
  const q = useQuery({ queryKey: queryKeys.filament, queryFn: api.loadFilamentSnapshot });
  const [gridView, setGridView] = useState<"cards" | "table">("cards");
  const view: View = routeView === "ledger" ? "ledger" : gridView;
  const [filters, setFilters] = useState<Filters>(emptyFilters);
  const keyword = useDeferredValue(filters.keyword);
  const [sortKey, setSortKey] = useState<SortKey>("newest");
  const [groupBy, setGroupBy] = useState<GroupKey>("family");
  const [current, setCurrent] = useState<number | null>(null);
  const [selecting, setSelecting] = useState(false);
  const [selected, setSelected] = useState<Set<number>>(new Set());
  const [specForm, setSpecForm] = useState<{ open: boolean; id: number | null }>({ open: false, id: null });
  const [batchForm, setBatchForm] = useState<{ specId: number; batch: PurchaseBatch | null } | null>(null);
  const [pending, setPending] = useState<Pending>(null);
  const [filterSheet, setFilterSheet] = useState(false);

  const snapshot: SpoolerySnapshot = q.data ?? { specs: [], batches: [], options: [] };
  const rows = useMemo(() => buildRows(snapshot), [snapshot]);
  const shown = useMemo(() => sortRows(filterRows(rows, { ...filters, keyword }), sortKey), [rows, filters, keyword, sortKey]);
  // The ledger is a spending record: used-up specs keep their purchases in it.
  const months = useMemo(() => {
    if (view !== "ledger") return [];
    const keep = new Set(filterRows(rows, { ...filters, keyword, showDepleted: true }).map((r) => r.spec.id));
    return ledger(snapshot, (id) => keep.has(id));
  }, [view, rows, filters, keyword, snapshot]);
  const choices = useMemo(() => filterChoices(snapshot.specs, filters.material), [snapshot, filters.material]);
  const currentRow = rows.find((r) => r.spec.id === current) ?? null;
  const held = shown.reduce((n, r) => n + r.held, 0);
  const activeFilters = (["family", "material", "series", "brand"] as const).filter((k) => filters[k]).length + (filters.stock !== "all" ? 1 : 0) + (filters.showDepleted ? 1 : 0);

  const openSpool = useSnapshotMutation(api.openSpool, () => t.detail.opened);
  const deplete = useSnapshotMutation(api.depleteSpool, () => t.detail.depleted);
  const depleteMany = useSnapshotMutation(api.depleteSpecs, (ids) => fmt(t.select.depleted, { count: ids.length }));
  const deleteMany = useSnapshotMutation(api.deleteSpecs, (ids) => fmt(t.select.deleted, { count: ids.length }));
  const deleteOne = useSnapshotMutation((a: { id: number; name: string }) => api.deleteSpecs([a.id]), (a) => fmt(t.detail.deleted, { name: a.name }));
  const deleteBatch = useSnapshotMutation(api.deleteBatch, () => t.detail.batchDeleted);
  const addBatch = useSnapshotMutation(api.addBatch, () => t.batchForm.added, { inlineErrors: true });
  const updateBatch = useSnapshotMutation((a: { id: number; body: api.UpdateBatchRequest }) => api.updateBatch(a.id, a.body), () => t.batchForm.saved, { inlineErrors: true });
  const updateSpec = useSnapshotMutation((a: { id: number; body: api.UpdateSpecRequest }) => api.updateSpec(a.id, a.body), () => t.form.saved, { inlineErrors: true });
  const createSpec = useSnapshotMutation(
    async (body: api.CreateFilamentRequest) => {
      const r = await api.createSpec(body);
      setCurrent(r.created_spec_id);
      return r.snapshot;
    },
    (body) => fmt(t.form.created, { name: body.color_name }),
    { inlineErrors: true },
  );
  const busy = openSpool.isPending || deplete.isPending;

  const toggle = useCallback((id: number) => {
    setSelected((old) => {
      const next = new Set(old);
      if (next.has(id)) next.delete(id);
      else next.add(id);
      return next;
    });
  }, []);
  const openDetail = useCallback((id: number) => setCurrent(id), []);
  const setView = (v: View) => {
    if (v === "ledger") onLedgerChange(true);
    else {
      setGridView(v);
      if (routeView === "ledger") onLedgerChange(false);
    }
  };

  const runPending = async () => {
    const p = pending;
    if (!p) return;
    try {
      if (p.kind === "deleteSpec") {
        await deleteOne.mutateAsync({ id: p.id, name: p.name });
        setCurrent(null);
      } else if (p.kind === "deleteBatch") await deleteBatch.mutateAsync(p.batch.id);
      else {
        await (p.kind === "depleteMany" ? depleteMany : deleteMany).mutateAsync([...selected]);
        setSelected(new Set());
        setSelecting(false);
      }
    } catch {
      // the notice shows the server's message; the data stays as it was
    }
    setPending(null);
  };

  if (q.isError && !q.data) {
    return (
      <div className={s.list} style={{ paddingTop: 48 }}>
        <Empty title={errorText(q.error)}>
          <Button onClick={() => void q.refetch()}>{c.retry}</Button>
        </Empty>
      </div>
    );
  }

  if (q.isPending) {
    return (
      <div className={s.list} style={{ paddingTop: 48, display: "flex", justifyContent: "center" }}>
        <Spinner label={c.loading} />
      </div>
    );
  }

  const editSpec = specForm.id !== null ? (snapshot.specs.find((x) => x.id === specForm.id) ?? null) : null;

  return (
    <div className={s.page}>
      <div className={s.list}>
        <div className={s.toolbar}>
          <div className={s.search}>
            <Search size={16} strokeWidth={1.75} aria-hidden />
            <Input type="search" data-search aria-label={t.searchLabel} placeholder={t.searchPlaceholder} value={filters.keyword} onChange={(e) => setFilters({ ...filters, keyword: e.target.value })} />
          </div>
          <div className={`${s.filterRow} ${s.wideOnly}`}>
            <FilterFields filters={filters} setFilters={setFilters} choices={choices} compact />
          </div>
          <div className={s.toolbarEnd}>
            <Button size="small" onClick={() => setFilterSheet(true)}>
              <SlidersHorizontal size={16} strokeWidth={1.75} aria-hidden />
              {activeFilters ? fmt(t.filters.active, { count: activeFilters }) : t.filters.button}
            </Button>
            <Segmented
              label={t.views.label}
              value={view}
              onChange={setView}
              options={[
                { value: "cards", label: <LayoutGrid size={16} strokeWidth={1.75} aria-hidden />, title: t.views.cards },
                { value: "table", label: <List size={16} strokeWidth={1.75} aria-hidden />, title: t.views.table },
                { value: "ledger", label: <ReceiptText size={16} strokeWidth={1.75} aria-hidden />, title: t.views.ledger },
              ]}
            />
            <Button variant="primary" className={s.desktopOnly} onClick={() => setSpecForm({ open: true, id: null })}>
              <Plus size={16} strokeWidth={1.75} aria-hidden />
              {t.newSpec}
            </Button>
          </div>
        </div>

        <div className={s.subbar}>
          <span className={`${s.summary} num`}>{fmt(t.summary, { specs: shown.length, spools: held })}</span>
          {view === "cards" ? (
            <Select aria-label={t.groupBy.label} value={groupBy} onChange={(e) => setGroupBy(e.target.value as GroupKey)}>
              {groupKeys.map((k) => (
                <option key={k} value={k}>
                  {t.groupBy[k]}
                </option>
              ))}
            </Select>
          ) : null}
          {view !== "ledger" ? (
            <>
              <Select aria-label={t.sort.label} value={sortKey} onChange={(e) => setSortKey(e.target.value as SortKey)}>
                {sortKeys.map((k) => (
                  <option key={k} value={k}>
                    {t.sort[k]}
                  </option>
                ))}
              </Select>
              <Button
                size="small"
                variant={selecting ? "primary" : "secondary"}
                onClick={() => {
                  setSelecting(!selecting);
                  setSelected(new Set());
                }}
              >
                <CheckSquare size={16} strokeWidth={1.75} aria-hidden />
                {selecting ? t.select.done : t.select.start}
              </Button>
            </>
          ) : null}
        </div>

        {selecting && view !== "ledger" ? (
          <div className={s.selectBar} role="region" aria-label={t.select.start}>
            <span className="num">{fmt(t.select.count, { count: selected.size })}</span>
            <Button size="small" onClick={() => setSelected(selected.size === shown.length ? new Set() : new Set(shown.map((r) => r.spec.id)))}>
              {selected.size === shown.length && shown.length > 0 ? t.select.none : t.select.all}
            </Button>
            <Button size="small" disabled={selected.size === 0} onClick={() => setPending({ kind: "depleteMany" })}>
              {t.select.deplete}
            </Button>
            <Button size="small" variant="danger" disabled={selected.size === 0} onClick={() => setPending({ kind: "deleteMany" })}>
              {t.select.delete}
            </Button>
          </div>
        ) : null}

        {rows.length === 0 ? (
          <Empty title={t.empty.title}>
            <p>{t.empty.body}</p>
            <Button variant="primary" onClick={() => setSpecForm({ open: true, id: null })}>
              <Plus size={16} strokeWidth={1.75} aria-hidden />
              {t.newSpec}
            </Button>
          </Empty>
        ) : view === "ledger" ? (
          <LedgerView months={months} onOpen={openDetail} />
        ) : shown.length === 0 ? (
          <Empty title={t.empty.filtered}>
            <Button onClick={() => setFilters(emptyFilters)}>{t.empty.clear}</Button>
          </Empty>
        ) : view === "cards" ? (
          <CardsView rows={shown} groupBy={groupBy} current={current} selecting={selecting} selected={selected} onOpen={openDetail} onToggle={toggle} onOpenSpool={(id) => openSpool.mutate(id)} onDeplete={(id) => deplete.mutate(id)} busy={busy} />
        ) : (
          <TableView rows={shown} current={current} selecting={selecting} selected={selected} onOpen={openDetail} onToggle={toggle} />
        )}
      </div>

      {currentRow ? (
        <PartBoundary float resetKey={currentRow.spec.id} onDismiss={() => setCurrent(null)}>
          <Suspense fallback={null}>
            <DetailPanel
              row={currentRow}
              busy={busy}
              onClose={() => setCurrent(null)}
              onEdit={() => setSpecForm({ open: true, id: currentRow.spec.id })}
              onDelete={() => setPending({ kind: "deleteSpec", id: currentRow.spec.id, name: currentRow.spec.color_name })}
              onOpenSpool={() => openSpool.mutate(currentRow.spec.id)}
              onDeplete={() => deplete.mutate(currentRow.spec.id)}
              onAddBatch={() => setBatchForm({ specId: currentRow.spec.id, batch: null })}
              onEditBatch={(b) => setBatchForm({ specId: currentRow.spec.id, batch: b })}
              onDeleteBatch={(b) => setPending({ kind: "deleteBatch", batch: b })}
            />
          </Suspense>
        </PartBoundary>
      ) : null}

      <button type="button" className={s.fab} hidden={currentRow !== null} aria-label={t.newSpec} onClick={() => setSpecForm({ open: true, id: null })}>
        <Plus size={24} strokeWidth={2} />
      </button>

      {specForm.open ? (
        <PartBoundary float onDismiss={() => setSpecForm({ open: false, id: null })}>
          <Suspense fallback={null}>
            <SpecForm
              open
              spec={editSpec}
              snapshot={snapshot}
              busy={createSpec.isPending || updateSpec.isPending}
              onClose={() => setSpecForm({ open: false, id: null })}
              onCreate={(body) => createSpec.mutateAsync(body)}
              onUpdate={(id, body) => updateSpec.mutateAsync({ id, body })}
            />
          </Suspense>
        </PartBoundary>
      ) : null}
      {batchForm ? (
        <PartBoundary float onDismiss={() => setBatchForm(null)}>
          <Suspense fallback={null}>
            <BatchForm
              specId={batchForm.specId}
              batch={batchForm.batch}
              channels={distinct([...snapshot.options.filter((o) => o.category === "channel").map((o) => o.value), ...snapshot.batches.map((b) => b.channel)])}
              busy={addBatch.isPending || updateBatch.isPending}
              onClose={() => setBatchForm(null)}
              onAdd={(body) => addBatch.mutateAsync(body)}
              onUpdate={(id, body) => updateBatch.mutateAsync({ id, body })}
            />
          </Suspense>
        </PartBoundary>
      ) : null}

      <Dialog open={filterSheet} onOpenChange={setFilterSheet} title={t.filters.title} closeLabel={c.close} footer={
        <>
          <Button onClick={() => setFilters({ ...emptyFilters, keyword: filters.keyword })}>{t.filters.clear}</Button>
          <Button variant="primary" onClick={() => setFilterSheet(false)}>
            {t.filters.apply}
          </Button>
        </>
      }>
        <div style={{ display: "flex", flexDirection: "column", gap: 10 }}>
          <FilterFields filters={filters} setFilters={setFilters} choices={choices} />
        </div>
      </Dialog>

      <Confirm
        open={pending !== null}
        title={
          pending?.kind === "deleteSpec"
            ? t.detail.confirmDeleteTitle
            : pending?.kind === "deleteBatch"
              ? t.detail.confirmDeleteBatchTitle
              : pending?.kind === "depleteMany"
                ? t.select.confirmDepleteTitle
                : t.select.confirmDeleteTitle
        }
        body={
          pending?.kind === "deleteSpec"
            ? fmt(t.detail.confirmDelete, { name: pending.name })
            : pending?.kind === "deleteBatch"
              ? fmt(t.detail.confirmDeleteBatch, { date: pending.batch.purchase_date || t.detail.noDate, count: pending.batch.quantity })
              : pending?.kind === "depleteMany"
                ? fmt(t.select.confirmDeplete, { count: selected.size })
                : fmt(t.select.confirmDelete, { count: selected.size })
        }
        confirmLabel={pending?.kind === "depleteMany" ? t.select.deplete : c.delete}
        cancelLabel={c.cancel}
        closeLabel={c.close}
        danger={pending?.kind !== "depleteMany"}
        onConfirm={runPending}
        onCancel={() => setPending(null)}
      />
    </div>
  );
}
