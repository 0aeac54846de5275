// LAN access: the switch, the addresses and a QR code a phone can scan from across the bench.
import { QRCodeSVG } from "qrcode.react";
import { useState } from "react";
import { errorText } from "../../../lib/api";
import { fmt, useMessages } from "../../../i18n";
import * as text from "../../../i18n/settings";
import { useNotify } from "../../../lib/notify";
import { useRuntime, useSettingsActions } from "../api";
import { CopyButton } from "./CopyButton";
import { Section } from "./SettingsPage";
import s from "./settings.module.css";

export function NetworkSection() {
  const t = useMessages(text);
  const runtime = useRuntime();
  const actions = useSettingsActions();
  const { notify, error } = useNotify();
  // The state asked for while the server switches, so the switch moves at once and moves back
  // only when the server refuses.
  const [wanted, setWanted] = useState<boolean | null>(null);
  const busy = wanted !== null;
  const [picked, setPicked] = useState(0);

  const info = runtime.data;
  let body;
  if (runtime.isPending) body = <p className={s.muted}>…</p>;
  else if (!info) body = <p className={s.errorText}>{fmt(t.network.unavailable, { message: errorText(runtime.error) })}</p>;
  else if (info.runtime_mode === "docker") body = <p className={s.notice}>{t.network.docker}</p>;
  else {
    const urls = info.lan_urls ?? [];
    const qr = urls[Math.min(picked, urls.length - 1)];
    body = (
      <>
        <label className={s.switchRow}>
          <span>
            <span className={s.rowLabel}>{t.network.lan}</span>
            <span className={s.muted}>{busy ? t.network.switching : info.lan_access_enabled ? t.network.on : t.network.off}</span>
          </span>
          <input
            type="checkbox"
            role="switch"
            className={s.switch}
            checked={wanted ?? info.lan_access_enabled}
            disabled={busy}
            onChange={async (e) => {
              const enabled = e.target.checked;
              setWanted(enabled);
              try {
                await actions.setLan(enabled);
                // The server rebinds a moment after answering; read the addresses once it has.
                await new Promise((r) => setTimeout(r, 600));
                await runtime.refetch();
                if (enabled) notify(t.network.switched);
              } catch (err) {
                error(err);
              } finally {
                setWanted(null);
              }
            }}
          />
        </label>
        <dl className={s.facts}>
          <div className={s.fact}>
            <dt>{t.network.local}</dt>
            <dd className={s.url}>
              <span className="num">{info.local_url}</span>
              <CopyButton value={info.local_url} label={t.network.copy} done={t.network.copied} />
            </dd>
          </div>
          {info.lan_access_enabled ? (
            <div className={s.fact}>
              <dt>{t.network.addresses}</dt>
              <dd>
                {urls.length === 0 ? (
                  <span className={s.muted}>{t.network.noAddresses}</span>
                ) : (
                  <ul className={s.urlList}>
                    {urls.map((u, i) => (
                      <li key={u} className={s.url}>
                        <button type="button" className={s.urlPick} aria-pressed={u === qr} onClick={() => setPicked(i)}>
                          <span className="num">{u}</span>
                        </button>
                        <CopyButton value={u} label={t.network.copy} done={t.network.copied} />
                      </li>
                    ))}
                  </ul>
                )}
              </dd>
            </div>
          ) : null}
          <div className={s.fact}>
            <dt>{t.network.dataDir}</dt>
            <dd className={s.mono}>{info.data_dir}</dd>
          </div>
        </dl>
        {info.lan_access_enabled && qr ? (
          <figure className={s.qr}>
            <div className={s.qrBox}>
              <QRCodeSVG value={qr} size={208} marginSize={2} level="M" bgColor="#FFFFFF" fgColor="#111113" title={qr} />
            </div>
            <figcaption className={s.muted}>
              {t.network.scan} · <span className="num">{qr}</span>
            </figcaption>
          </figure>
        ) : null}
      </>
    );
  }
  return (
    <Section id="network" title={t.network.title} hint={t.network.hint}>
      {body}
    </Section>
  );
}
