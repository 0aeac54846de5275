import { PlugZap } from "lucide-react";
import { useMessages, fmt } from "../i18n";
import * as shellText from "../i18n/shell";
import { Button } from "../components/ui/Button";
import { Spinner } from "../components/ui/Misc";
import s from "./shell.module.css";

export function Starting() {
  const t = useMessages(shellText);
  return (
    <div className={s.center}>
      <Spinner label={t.starting} />
      <p className={s.muted}>{t.starting}</p>
    </div>
  );
}

export function Offline({ message, onRetry, onDemo }: { message: string; onRetry(): void; onDemo(): void }) {
  const t = useMessages(shellText);
  return (
    <div className={s.center}>
      <section className={s.offlineCard} aria-labelledby="offline-title">
        <div className={s.offlineIcon} aria-hidden>
          <PlugZap size={28} strokeWidth={1.75} />
        </div>
        <h1 id="offline-title" className={s.offlineTitle}>
          {t.offline.title}
        </h1>
        <p className={s.offlineBody}>{t.offline.body}</p>
        <p className={s.offlineDetail}>{fmt(t.offline.detail, { message })}</p>
        <div className={s.offlineActions}>
          <Button variant="primary" onClick={onRetry}>
            {t.offline.retry}
          </Button>
          <Button onClick={onDemo}>{t.offline.demo}</Button>
        </div>
      </section>
    </div>
  );
}
