// The colour catalogue: its version and brands, a checked merge from a manifest address, import,
// export, restore, and the browser with hiding and custom colours.
import { Download, FileUp, Plus, RefreshCw, RotateCcw } from "lucide-react";
import { useRef, useState, type FormEvent } from "react";
import { Button } from "../../../components/ui/Button";
import { Dialog } from "../../../components/ui/Dialog";
import { Field, Input } from "../../../components/ui/Field";
import { fmt, useMessages } from "../../../i18n";
import * as text from "../../../i18n/catalog";
import { errorText } from "../../../lib/api";
import { useNotify } from "../../../lib/notify";
import { useCatalog, useSettingsActions, type CatalogSyncPreview } from "../api";
import { download } from "../backup";
import { bundleCounts, sourceUrlOk } from "../catalog";
import { AddColorDialog } from "./AddColorDialog";
import { ColorBrowser } from "./ColorBrowser";
import { Section } from "./SettingsPage";
import s from "./settings.module.css";

type Ask = { kind: "import"; file: string; bundle: unknown; brands: number; colors: number } | { kind: "restore" };

function when(ts: string): string {
  const d = new Date(ts);
  if (!ts || Number.isNaN(d.getTime())) return ts;
  const p = (n: number) => String(n).padStart(2, "0");
  return `${d.getFullYear()}-${p(d.getMonth() + 1)}-${p(d.getDate())} ${p(d.getHours())}:${p(d.getMinutes())}`;
}

function PreviewCounts({ p }: { p: CatalogSyncPreview }) {
  const t = useMessages(text);
  const counts: [string, number][] = [
    [t.sync.newColors, p.new_colors],
    [t.sync.updated, p.updated_colors],
    [t.sync.deprecated, p.deprecated_colors],
    [t.sync.skipped, p.skipped_user_edited],
  ];
  return (
    <>
      <dl className={s.counts}>
        {counts.map(([k, v]) => (
          <div key={k} className={s.count}>
            <dt>{k}</dt>
            <dd className="num">{v}</dd>
          </div>
        ))}
      </dl>
      <p className={s.muted}>
        {fmt(t.sync.incoming, { n: p.total_incoming_count })}
        {p.new_brands.length > 0 ? ` · ${fmt(t.sync.newBrands, { list: p.new_brands.join("、") })}` : ""}
        {p.new_materials.length > 0 ? ` · ${fmt(t.sync.newMaterials, { list: p.new_materials.join("、") })}` : ""}
      </p>
    </>
  );
}

export function CatalogSection() {
  const t = useMessages(text);
  const catalog = useCatalog();
  const actions = useSettingsActions();
  const { notify, error } = useNotify();
  const [url, setUrl] = useState("");
  const [urlError, setUrlError] = useState<string | null>(null);
  const [preview, setPreview] = useState<{ url: string; p: CatalogSyncPreview } | null>(null);
  const [busy, setBusy] = useState<"check" | "sync" | "file" | null>(null);
  const [includeCustom, setIncludeCustom] = useState(true);
  const [ask, setAsk] = useState<Ask | null>(null);
  const [adding, setAdding] = useState(false);
  const fileInput = useRef<HTMLInputElement>(null);

  const state = catalog.data;
  if (catalog.isPending) {
    return (
      <Section id="catalog" title={t.title} hint={t.hint}>
        <p className={s.muted}>…</p>
      </Section>
    );
  }
  if (!state) {
    return (
      <Section id="catalog" title={t.title} hint={t.hint}>
        <p className={s.errorText}>{fmt(t.loadFailed, { message: errorText(catalog.error) })}</p>
        <Button onClick={() => void catalog.refetch()}>{t.retry}</Button>
      </Section>
    );
  }

  const merged = (p: CatalogSyncPreview, template: string) => fmt(template, { new: p.new_colors, updated: p.updated_colors, deprecated: p.deprecated_colors });

  async function check(e: FormEvent) {
    e.preventDefault();
    if (!sourceUrlOk(url)) {
      setUrlError(t.sync.badUrl);
      return;
    }
    setUrlError(null);
    setBusy("check");
    setPreview(null);
    try {
      const p = await actions.checkCatalog(url.trim());
      setPreview({ url: url.trim(), p });
    } catch (err) {
      error(err);
    } finally {
      setBusy(null);
    }
  }

  async function sync() {
    if (!preview) return;
    setBusy("sync");
    try {
      const p = await actions.syncCatalog(preview.url);
      notify(merged(p, t.sync.merged));
      setPreview(null);
    } catch (err) {
      error(err);
    } finally {
      setBusy(null);
    }
  }

  async function pickFile(file: File) {
    let bundle: unknown;
    try {
      bundle = JSON.parse(await file.text());
    } catch {
      notify(t.file.badFile, { tone: "error" });
      return;
    }
    const counts = bundleCounts(bundle) ?? { brands: 0, colors: 0 };
    setAsk({ kind: "import", file: file.name, bundle, ...counts });
  }

  async function confirmAsk() {
    if (!ask) return;
    setBusy("file");
    try {
      if (ask.kind === "import") {
        const p = await actions.importCatalog(ask.bundle);
        notify(merged(p, t.file.imported));
      } else {
        await actions.restoreCatalog();
        notify(t.file.restored);
      }
      setAsk(null);
    } catch (err) {
      error(err);
    } finally {
      setBusy(null);
    }
  }

  async function exportBundle() {
    setBusy("file");
    try {
      const bundle = await actions.exportCatalog(includeCustom);
      const name = `norrin-catalog-${state!.version || "export"}.json`;
      download(name, bundle);
      notify(fmt(t.file.exported, { file: name }));
    } catch (err) {
      error(err);
    } finally {
      setBusy(null);
    }
  }

  return (
    <Section id="catalog" title={t.title} hint={t.hint}>
      <dl className={s.facts}>
        <div className={s.fact}>
          <dt>{t.version}</dt>
          <dd>
            <span className="num">{state.version || "—"}</span> <span className={s.muted}>· {fmt(t.colors, { n: state.colors.length })}</span>
          </dd>
        </div>
        <div className={s.fact}>
          <dt>{t.source}</dt>
          <dd className={s.mono}>{state.source_url || "—"}</dd>
        </div>
        <div className={s.fact}>
          <dt>{t.lastSynced}</dt>
          <dd className="num">{state.last_synced ? when(state.last_synced) : t.never}</dd>
        </div>
      </dl>
      <ul className={s.brandList} aria-label={t.brands}>
        {state.summaries.map((b) => (
          <li key={b.brand_slug} className={s.brandChip}>
            <span className={s.brandName}>{b.brand}</span>
            <span className={`${s.muted} num`}>{b.visible_count}</span>
          </li>
        ))}
      </ul>

      <form className={s.syncForm} onSubmit={check} noValidate>
        <Field label={t.sync.url} hint={t.sync.urlHint} error={urlError} className={s.grow}>
          {(id, desc) => (
            <Input id={id} aria-describedby={desc} aria-invalid={!!urlError} type="url" inputMode="url" placeholder={state.source_url} value={url} onChange={(e) => setUrl(e.target.value)} />
          )}
        </Field>
        <Button type="submit" disabled={busy !== null} className={s.syncButton}>
          <RefreshCw size={16} strokeWidth={1.75} />
          {busy === "check" ? t.sync.checking : t.sync.check}
        </Button>
      </form>
      {preview ? (
        <div className={s.preview} role="region" aria-label={t.sync.previewTitle}>
          <div className={s.previewHead}>
            <strong>{t.sync.previewTitle}</strong>
            <span className={`${s.muted} num`}>{fmt(t.sync.remote, { remote: preview.p.remote_version || "—", current: preview.p.current_version || "—" })}</span>
          </div>
          <PreviewCounts p={preview.p} />
          {preview.p.new_colors + preview.p.updated_colors + preview.p.deprecated_colors === 0 ? <p className={s.muted}>{t.sync.nothing}</p> : null}
          <div className={s.actions}>
            <Button onClick={() => setPreview(null)}>{t.cancel}</Button>
            <Button variant="primary" disabled={busy !== null} onClick={() => void sync()}>
              {t.sync.merge}
            </Button>
          </div>
        </div>
      ) : null}

      <div className={s.actions}>
        <Button disabled={busy !== null} onClick={() => fileInput.current?.click()}>
          <FileUp size={16} strokeWidth={1.75} />
          {t.file.import}
        </Button>
        <input
          ref={fileInput}
          type="file"
          accept="application/json,.json"
          hidden
          onChange={(e) => {
            const f = e.target.files?.[0];
            e.target.value = "";
            if (f) void pickFile(f);
          }}
        />
        <span className={s.exportGroup}>
          <Button disabled={busy !== null} onClick={() => void exportBundle()}>
            <Download size={16} strokeWidth={1.75} />
            {t.file.export}
          </Button>
          <label className={s.check}>
            <input type="checkbox" checked={includeCustom} onChange={(e) => setIncludeCustom(e.target.checked)} />
            {t.file.includeCustom}
          </label>
        </span>
        <Button disabled={busy !== null} onClick={() => setAsk({ kind: "restore" })}>
          <RotateCcw size={16} strokeWidth={1.75} />
          {t.file.restore}
        </Button>
      </div>

      <div className={s.browseHead}>
        <h3 className={s.subTitle}>{t.browse.title}</h3>
        <Button size="small" onClick={() => setAdding(true)}>
          <Plus size={16} strokeWidth={1.75} />
          {t.add.button}
        </Button>
      </div>
      <ColorBrowser state={state} />

      <AddColorDialog open={adding} onClose={() => setAdding(false)} brands={state.summaries.map((b) => b.brand)} />
      <Dialog
        open={ask !== null}
        onOpenChange={(o) => !o && setAsk(null)}
        title={ask?.kind === "import" ? t.file.importTitle : t.file.restoreTitle}
        closeLabel={t.close}
        footer={
          <>
            <Button onClick={() => setAsk(null)}>{t.cancel}</Button>
            <Button variant="primary" disabled={busy !== null} onClick={() => void confirmAsk()}>
              {ask?.kind === "import" ? t.file.importConfirm : t.file.restoreConfirm}
            </Button>
          </>
        }
      >
        <p style={{ margin: 0 }}>{ask?.kind === "import" ? fmt(t.file.importBody, { file: ask.file, brands: ask.brands, colors: ask.colors }) : t.file.restoreBody}</p>
      </Dialog>
    </Section>
  );
}
