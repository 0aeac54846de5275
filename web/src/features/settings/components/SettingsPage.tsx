// The settings screen: one column of sections, each with a short explanation.
import { Download, RotateCcw } from "lucide-react";
import { useState, type ReactNode } from "react";
import { Button } from "../../../components/ui/Button";
import { Field, Select } from "../../../components/ui/Field";
import { Segmented } from "../../../components/ui/Segmented";
import { fmt, useMessages } from "../../../i18n";
import * as text from "../../../i18n/settings";
import { useDemo } from "../../../lib/demo";
import { currencies, currencySymbol, type Currency, type Locale, type ThemeChoice } from "../../../lib/locale";
import { useNotify } from "../../../lib/notify";
import { usePrefs } from "../../../lib/prefs";
import { readStorage, storageKeys } from "../../../lib/storage";
import { useSettingsActions } from "../api";
import { backupFile, backupName, download } from "../backup";
import { AISection } from "./AISection";
import { CatalogSection } from "./CatalogSection";
import { NetworkSection } from "./NetworkSection";
import { OptionsSection } from "./OptionsSection";
import s from "./settings.module.css";

export function Section({ id, title, hint, children }: { id: string; title: string; hint?: ReactNode; children: ReactNode }) {
  return (
    <section className={s.section} aria-labelledby={`settings-${id}`}>
      <div className={s.sectionHead}>
        <h2 id={`settings-${id}`} className={s.sectionTitle}>
          {title}
        </h2>
        {hint ? <p className={s.hint}>{hint}</p> : null}
      </div>
      <div className={s.sectionBody}>{children}</div>
    </section>
  );
}

function Appearance() {
  const t = useMessages(text);
  const prefs = usePrefs();
  const storedLocale = readStorage(storageKeys.locale);
  return (
    <Section id="appearance" title={t.appearance.title} hint={t.appearance.hint}>
      <div className={s.row}>
        <span className={s.rowLabel}>{t.appearance.theme}</span>
        <Segmented<ThemeChoice>
          label={t.appearance.theme}
          value={prefs.themeChoice}
          onChange={prefs.setThemeChoice}
          options={[
            { value: "light", label: t.appearance.light },
            { value: "dark", label: t.appearance.dark },
            { value: "system", label: t.appearance.system },
          ]}
        />
      </div>
      <div className={s.fieldPair}>
        <Field label={t.appearance.language}>
          {(id) => (
            <Select id={id} value={storedLocale === "zh-CN" || storedLocale === "en" ? storedLocale : ""} onChange={(e) => prefs.setLocale((e.target.value || null) as Locale | null)}>
              <option value="">{t.appearance.auto}</option>
              <option value="zh-CN">简体中文</option>
              <option value="en">English</option>
            </Select>
          )}
        </Field>
        <Field label={t.appearance.currency} hint={t.appearance.currencyHint}>
          {(id, desc) => (
            <Select id={id} aria-describedby={desc} value={prefs.currencyChoice ?? ""} onChange={(e) => prefs.setCurrency((e.target.value || null) as Currency | null)}>
              <option value="">{t.appearance.currencyAuto}</option>
              {currencies.map((c) => (
                <option key={c} value={c}>
                  {c} {currencySymbol(c)}
                </option>
              ))}
            </Select>
          )}
        </Field>
      </div>
    </Section>
  );
}

function Data() {
  const t = useMessages(text);
  const { locale } = usePrefs();
  const demo = useDemo();
  const actions = useSettingsActions();
  const { notify, error } = useNotify();
  const [busy, setBusy] = useState(false);
  return (
    <Section id="data" title={t.data.title} hint={demo.active ? `${t.data.hint} ${t.data.demoHint}` : t.data.hint}>
      <div className={s.actions}>
        <Button
          disabled={busy}
          onClick={async () => {
            setBusy(true);
            try {
              const [filament, accessories] = await actions.snapshots();
              const name = backupName(locale);
              download(name, backupFile(filament, accessories));
              notify(fmt(t.data.exported, { file: name }));
            } catch (e) {
              error(e);
            } finally {
              setBusy(false);
            }
          }}
        >
          <Download size={16} strokeWidth={1.75} />
          {t.data.export}
        </Button>
        {demo.active ? (
          <Button
            onClick={() => {
              demo.reset();
              notify(t.data.demoDone, { tone: "info" });
            }}
          >
            <RotateCcw size={16} strokeWidth={1.75} />
            {t.data.demoReset}
          </Button>
        ) : null}
      </div>
    </Section>
  );
}

export function SettingsPage() {
  const t = useMessages(text);
  const demo = useDemo();
  return (
    <div className={s.page}>
      <h1 className={s.title}>{t.title}</h1>
      <Appearance />
      {demo.active ? null : <NetworkSection />}
      {demo.active ? null : <AISection />}
      {demo.active ? null : <CatalogSection />}
      <OptionsSection />
      <Data />
    </div>
  );
}
