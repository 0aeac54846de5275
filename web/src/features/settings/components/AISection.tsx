// AI access: what each level allows, the switch, the note to give an assistant and its recent calls.
// Shown only on a page of this computer; the server refuses everyone else anyway.
import { CheckCircle2, XCircle } from "lucide-react";
import { useEffect, useState } from "react";
import { Button } from "../../../components/ui/Button";
import { fmt, useMessages } from "../../../i18n";
import * as text from "../../../i18n/settings";
import { errorText } from "../../../lib/api";
import { useNotify } from "../../../lib/notify";
import { isLoopbackPage, useAIStatus, useRuntime, useSettingsActions, type AIMode } from "../api";
import { mcpConfig } from "../mcp";
import { CopyButton } from "./CopyButton";
import { Section } from "./SettingsPage";
import s from "./settings.module.css";

const modes: AIMode[] = ["off", "read", "entry", "stock"];

function when(ts: string): string {
  const d = new Date(ts);
  if (Number.isNaN(d.getTime())) return ts;
  const p = (n: number) => String(n).padStart(2, "0");
  return `${d.getFullYear()}-${p(d.getMonth() + 1)}-${p(d.getDate())} ${p(d.getHours())}:${p(d.getMinutes())}:${p(d.getSeconds())}`;
}

export function AISection() {
  const t = useMessages(text);
  const runtime = useRuntime();
  const local = isLoopbackPage();
  const desktop = runtime.data?.runtime_mode === "desktop";
  const status = useAIStatus(local && desktop);
  const actions = useSettingsActions();
  const { notify, error } = useNotify();
  const [choice, setChoice] = useState<AIMode>("off");
  const [busy, setBusy] = useState(false);

  const current = status.data?.mode;
  useEffect(() => {
    if (current) setChoice(current);
  }, [current]);

  if (runtime.data?.runtime_mode === "docker") {
    return (
      <Section id="ai" title={t.ai.title}>
        <p className={s.notice}>{t.ai.docker}</p>
      </Section>
    );
  }
  if (!local) {
    return (
      <Section id="ai" title={t.ai.title} hint={t.ai.intro}>
        <p className={s.notice}>{t.ai.localOnly}</p>
      </Section>
    );
  }

  const data = status.data;
  const apply = async (mode: AIMode | "revoke") => {
    setBusy(true);
    try {
      await actions.setAIMode(mode);
      notify(mode === "revoke" ? t.ai.revoked : t.ai.changed);
    } catch (e) {
      error(e);
    } finally {
      setBusy(false);
    }
  };
  const instruction = data?.cli ? fmt(t.ai.instructionText, { cli: data.cli }) : null;
  const mcp = data?.cli ? mcpConfig(data.cli) : null;

  return (
    <Section id="ai" title={t.ai.title} hint={t.ai.intro}>
      {status.isError ? (
        <p className={s.errorText}>{fmt(t.ai.loadFailed, { message: errorText(status.error) })}</p>
      ) : !data ? (
        <p className={s.muted}>…</p>
      ) : (
        <>
          <fieldset className={s.levels}>
            <legend className={s.rowLabel}>{t.ai.level}</legend>
            {modes.map((m) => (
              <label key={m} className={s.level} data-checked={choice === m || undefined}>
                <input type="radio" name="ai-mode" value={m} checked={choice === m} disabled={busy || (!data.available && m !== "off")} onChange={() => setChoice(m)} />
                <span>
                  <span className={s.levelName}>{t.ai.levels[m]}</span>
                  <span className={s.levelHelp}>{t.ai.levelHelp[m]}</span>
                </span>
              </label>
            ))}
          </fieldset>
          {!data.available ? <p className={s.notice}>{t.ai.unavailableFiles}</p> : null}
          <div className={s.actions}>
            <Button variant="primary" disabled={busy || choice === data.mode} onClick={() => void apply(choice)}>
              {t.ai.apply}
            </Button>
            {data.paired && data.mode !== "off" ? (
              <Button disabled={busy} onClick={() => void apply("revoke")}>
                {t.ai.revoke}
              </Button>
            ) : null}
          </div>
          <dl className={s.facts}>
            <div className={s.fact}>
              <dt>{t.ai.status}</dt>
              <dd>
                {data.paired ? t.ai.paired : t.ai.notPaired} · {data.connected ? t.ai.connected : t.ai.notConnected}
              </dd>
            </div>
          </dl>
          {data.pending ? (
            <p className={s.notice} role="status">
              {t.ai.pending}
            </p>
          ) : null}
          {instruction ? (
            <div className={s.instruction}>
              <div className={s.rowLabel}>{t.ai.instruction}</div>
              <p className={s.mono}>{instruction}</p>
              <CopyButton value={instruction} label={t.ai.copy} done={t.ai.copied} withText />
            </div>
          ) : null}
          {mcp && data?.cli ? (
            <div className={s.instruction}>
              <div className={s.rowLabel}>{t.ai.mcp}</div>
              <pre className={s.mono}>{mcp}</pre>
              <p className={s.muted}>{fmt(t.ai.mcpHint, { cli: data.cli })}</p>
              <CopyButton value={mcp} label={t.ai.mcpCopy} done={t.ai.mcpCopied} withText />
            </div>
          ) : null}
          <div>
            <div className={s.rowLabel}>{t.ai.recent}</div>
            {data.events.length === 0 ? (
              <p className={s.muted}>{t.ai.noRecent}</p>
            ) : (
              <ul className={s.aiEvents}>
                {data.events.map((e, i) => (
                  <li key={`${e.time}-${i}`} className={s.aiEvent}>
                    {e.success ? <CheckCircle2 size={16} strokeWidth={1.75} className={s.ok} aria-label={t.ai.ok} /> : <XCircle size={16} strokeWidth={1.75} className={s.fail} aria-label={t.ai.failed} />}
                    <span className={s.mono}>{e.action}</span>
                    <span className={`${s.muted} num`}>{when(e.time)}</span>
                  </li>
                ))}
              </ul>
            )}
          </div>
        </>
      )}
    </Section>
  );
}
