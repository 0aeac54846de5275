// Short notices at the edge of the screen, announced to screen readers; one may carry an action
// such as "撤销".
import { createContext, useCallback, useContext, useMemo, useRef, useState, type ReactNode } from "react";

export interface NoticeAction {
  label: string;
  run(): void;
}
export interface Notice {
  id: number;
  text: string;
  tone: "info" | "success" | "error";
  action?: NoticeAction;
}

interface Notifier {
  notify(text: string, opts?: { tone?: Notice["tone"]; action?: NoticeAction; ms?: number }): void;
  error(e: unknown): void;
  dismiss(id: number): void;
  notices: Notice[];
}

const NotifyContext = createContext<Notifier | null>(null);

export function NotifyProvider({ children, errorText }: { children: ReactNode; errorText(e: unknown): string }) {
  const [notices, setNotices] = useState<Notice[]>([]);
  const next = useRef(1);
  const dismiss = useCallback((id: number) => setNotices((ns) => ns.filter((n) => n.id !== id)), []);
  const notify = useCallback<Notifier["notify"]>(
    (text, opts = {}) => {
      const id = next.current++;
      const tone = opts.tone ?? "success";
      setNotices((ns) => [...ns.slice(-3), { id, text, tone, action: opts.action }]);
      const ms = opts.ms ?? (opts.action ? 8000 : tone === "error" ? 6000 : 3500);
      window.setTimeout(() => dismiss(id), ms);
    },
    [dismiss],
  );
  const error = useCallback((e: unknown) => notify(errorText(e), { tone: "error" }), [notify, errorText]);
  const value = useMemo(() => ({ notify, error, dismiss, notices }), [notify, error, dismiss, notices]);
  return <NotifyContext.Provider value={value}>{children}</NotifyContext.Provider>;
}

export function useNotify(): Notifier {
  const n = useContext(NotifyContext);
  if (!n) throw new Error("useNotify outside NotifyProvider");
  return n;
}
