// The frame of the connected client: a left rail on wide screens, a bottom tab bar on phones,
// the demo banner and the connection watch, and the screen of the current route.
import { useQueryClient } from "@tanstack/react-query";
import { BarChart3, Boxes, Layers, Settings as SettingsIcon, WifiOff } from "lucide-react";
import { Suspense, useEffect, useState } from "react";
import { api, ApiError } from "../lib/api";
import { useDemo } from "../lib/demo";
import { useNotify } from "../lib/notify";
import { useMessages } from "../i18n";
import * as shellText from "../i18n/shell";
import { LibraryPage } from "../features/filament/components/LibraryPage";
import { AccessoriesPage, AiExamples, BoxImportDialog, SettingsPage, StatsPage, warmScreens } from "./screens";
import { Button } from "../components/ui/Button";
import { PartBoundary } from "../components/ui/PartBoundary";
import { tabOf, useHashRoute, type Route, type Tab } from "./routing";
import s from "./shell.module.css";

const tabIcons: Record<Tab, typeof Layers> = { library: Layers, accessories: Boxes, stats: BarChart3, settings: SettingsIcon };
const tabOrder: Tab[] = ["library", "accessories", "stats", "settings"];

/** Notices a server that went away mid-session and polls until it answers again. */
function useConnectionWatch(enabled: boolean): boolean {
  const qc = useQueryClient();
  const { notify } = useNotify();
  const t = useMessages(shellText);
  const [lost, setLost] = useState(false);

  useEffect(() => {
    if (!enabled) return;
    const isOffline = (e: unknown) => e instanceof ApiError && e.offline;
    const unsubQ = qc.getQueryCache().subscribe((ev) => {
      if (ev.type === "updated" && ev.action.type === "error" && isOffline(ev.action.error)) setLost(true);
    });
    const unsubM = qc.getMutationCache().subscribe((ev) => {
      if (ev.type === "updated" && ev.action.type === "error" && isOffline(ev.action.error)) setLost(true);
    });
    return () => {
      unsubQ();
      unsubM();
    };
  }, [qc, enabled]);

  useEffect(() => {
    if (!lost || !enabled) return;
    const timer = window.setInterval(async () => {
      try {
        await api.get("/system/runtime");
        setLost(false);
        notify(t.connection.back, { tone: "info" });
        void qc.invalidateQueries();
      } catch {
        // still away
      }
    }, 3000);
    return () => window.clearInterval(timer);
  }, [lost, enabled, qc, notify, t]);

  return lost && enabled;
}

function Screen({ route, navigate, onBoxImport }: { route: Route; navigate(r: Route): void; onBoxImport(): void }) {
  switch (route) {
    case "library":
    case "purchases":
      return <LibraryPage view={route === "purchases" ? "ledger" : undefined} onLedgerChange={(ledger) => navigate(ledger ? "purchases" : "library")} />;
    case "accessories":
      return <AccessoriesPage onBoxImport={onBoxImport} />;
    case "stats":
      return <StatsPage />;
    case "settings":
      return (
        <>
          <SettingsPage />
          <AiExamples />
        </>
      );
  }
}

export function Shell({ onConnect }: { onConnect(): void }) {
  const t = useMessages(shellText);
  const demo = useDemo();
  const { notify } = useNotify();
  const [route, navigate] = useHashRoute();
  const [boxOpen, setBoxOpen] = useState(false);
  // The box import dialog's code is loaded the first time it opens, then it stays mounted.
  const [boxUsed, setBoxUsed] = useState(false);
  const lost = useConnectionWatch(!demo.active);
  const tab = tabOf(route);

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "/" || e.ctrlKey || e.metaKey || e.altKey) return;
      const el = document.activeElement;
      if (el && (el.tagName === "INPUT" || el.tagName === "TEXTAREA" || el.tagName === "SELECT" || (el as HTMLElement).isContentEditable)) return;
      const search = document.querySelector<HTMLInputElement>("[data-search]");
      if (search) {
        e.preventDefault();
        search.focus();
      }
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);

  useEffect(() => warmScreens(), []);

  return (
    <div className={s.shell}>
      <nav className={s.rail} aria-label={t.nav}>
        <div className={s.brand}>
          <img src="/logo.png" alt="" className={s.logo} width={28} height={28} />
          <span className={s.brandName}>{t.appName}</span>
        </div>
        <ul className={s.tabs}>
          {tabOrder.map((id) => {
            const Icon = tabIcons[id];
            return (
              <li key={id}>
                <a
                  href={`#/${id}`}
                  className={s.tab}
                  aria-current={tab === id ? "page" : undefined}
                  onClick={(e) => {
                    e.preventDefault();
                    navigate(id);
                  }}
                >
                  <Icon size={20} strokeWidth={1.75} aria-hidden />
                  <span className={s.tabLabel}>{t.tabs[id]}</span>
                </a>
              </li>
            );
          })}
        </ul>
      </nav>
      <div className={s.main}>
        {demo.active ? (
          <div className={s.banner} data-kind="demo" role="note">
            <span>{t.demo.banner}</span>
            <span className={s.bannerActions}>
              <Button
                size="small"
                onClick={() => {
                  demo.reset();
                  notify(t.demo.resetDone, { tone: "info" });
                }}
              >
                {t.demo.reset}
              </Button>
              <Button size="small" variant="primary" onClick={onConnect}>
                {t.demo.connect}
              </Button>
            </span>
          </div>
        ) : null}
        {lost ? (
          <div className={s.banner} data-kind="lost" role="alert">
            <WifiOff size={16} strokeWidth={1.75} aria-hidden />
            <span>{t.connection.lost}</span>
          </div>
        ) : null}
        <main className={s.content}>
          {/* A screen whose code did not arrive leaves the tabs usable; another tab clears it. */}
          <PartBoundary resetKey={tab}>
            <Suspense fallback={null}>
              <Screen
                route={route}
                navigate={navigate}
                onBoxImport={() => {
                  setBoxUsed(true);
                  setBoxOpen(true);
                }}
              />
            </Suspense>
          </PartBoundary>
        </main>
      </div>
      {boxUsed ? (
        <PartBoundary float quiet={!boxOpen} resetKey={boxOpen} onDismiss={() => setBoxOpen(false)}>
          <Suspense fallback={null}>
            <BoxImportDialog open={boxOpen} onOpenChange={setBoxOpen} />
          </Suspense>
        </PartBoundary>
      ) : null}
    </div>
  );
}
